"""Which exception each error code of the header raises, and the generated code table."""

import builtins
import pickle
import re
import subprocess
import sys
from pathlib import Path

import pytest

import quorvasdk
from quorvasdk import (AuthError, CloudRefusedError, ConnectionFailedError, ErrorCode, InvalidArgumentError,
                       NotFoundError, QuorvaError)

TOOLS = Path(__file__).resolve().parents[1] / "tools"

# Every code not named here raises the base class itself.
MEANING = {
    "QUORVA_ERR_NOT_FOUND": NotFoundError,
    "QUORVA_ERR_FIND_HANDLE_NOT_EXIST": NotFoundError,
    "QUORVA_ERR_KEEPALIVE_PARAM_DELETE_FAIL": NotFoundError,
    "QUORVA_ERR_KEEPALIVE_PARAM_FIND_FAIL": NotFoundError,
    "QUORVA_ERR_USER_PWD_NOT_MATCH": AuthError,
    "QUORVA_ERR_HTTP_UNAUTHORIZED": AuthError,
    "QUORVA_ERR_HTTP_401": AuthError,
    "QUORVA_ERR_TIMEOUT": quorvasdk.TimeoutError,
    "QUORVA_ERR_CONNECT_SERVER_FAIL": ConnectionFailedError,
    "QUORVA_ERR_CONNECT_FAIL": ConnectionFailedError,
    "QUORVA_ERR_HTTP_GET_FAIL": ConnectionFailedError,
    "QUORVA_ERR_INVALID_PARAM": InvalidArgumentError,
}


def header_codes(header_text):
    return {n: int(v) for n, v in re.findall(r"^#define (QUORVA_ERR_\w+)\s+(\d+)u", header_text, re.M)}


def test_generated_code_table_matches_the_header(header_text):
    subprocess.run([sys.executable, str(TOOLS / "gen_codes.py"), "--check"], check=True)
    assert {"QUORVA_ERR_" + c.name: int(c) for c in ErrorCode} == header_codes(header_text)
    assert ErrorCode.NOT_FOUND == 103 and ErrorCode(4294967295) is ErrorCode.SYSTEM_FAIL


def test_every_header_code_raises_the_class_of_its_meaning(header_text):
    for name, code in header_codes(header_text).items():
        expected = MEANING.get(name)
        if expected is None:
            expected = CloudRefusedError if name.startswith("QUORVA_ERR_CLOUD_RESULT_") else QuorvaError
        err = quorvasdk.errors.make_error(code, "QUORVA_Anything")
        assert type(err) is expected, name
        assert (err.code, err.name, err.error_code) == (code, name, ErrorCode(code))
        if expected is CloudRefusedError:
            assert err.cloud_result == int(name.rsplit("_", 1)[1])
        clone = pickle.loads(pickle.dumps(err))
        assert (type(clone), clone.code, clone.function, str(clone)) == (expected, code, err.function, str(err))


@pytest.mark.parametrize("code, builtin", [
    (ErrorCode.TIMEOUT, builtins.TimeoutError),
    (ErrorCode.CONNECT_SERVER_FAIL, builtins.ConnectionError),
    (ErrorCode.INVALID_PARAM, ValueError),
])
def test_builtin_handlers_catch_the_matching_errors(code, builtin):
    with pytest.raises(builtin) as info:
        raise quorvasdk.errors.make_error(code, "QUORVA_Login")
    assert isinstance(info.value, QuorvaError) and "QUORVA_Login" in str(info.value)


def test_no_data_means_not_found_only_for_lookups():
    assert quorvasdk.error_class(ErrorCode.NO_DATA, "QUORVA_GetDevInfoByName") is NotFoundError
    assert quorvasdk.error_class(ErrorCode.NO_DATA, "QUORVA_FindNextDevInfo") is QuorvaError
    assert quorvasdk.error_class(999) is QuorvaError and QuorvaError(999).error_code is None


def test_the_message_says_which_call_which_code_and_what_it_means_there():
    for function, code, kind, says in [
            ("QUORVA_GetDeviceNatInfo", ErrorCode.HTTP_GET_FAIL, ConnectionFailedError, "a reset, a reply cut short"),
            ("QUORVA_GetDeviceNatInfo", ErrorCode.FAIL, QuorvaError, "HTTP error status other than 401"),
            ("QUORVA_ModifyDevName", ErrorCode.NO_DATA, NotFoundError, "list the devices first"),
            ("QUORVA_DeleteDevice", ErrorCode.NO_DATA, NotFoundError, "list the devices first"),
            ("QUORVA_FindNextDevInfo", ErrorCode.NO_DATA, QuorvaError, "")]:
        err = quorvasdk.errors.make_error(code, function)
        assert type(err) is kind and says in err.hint and says in str(err), (function, code)
        assert str(err).startswith(f"{function}: QUORVA_ERR_") and f"({int(code)})" in str(err)
        assert str(pickle.loads(pickle.dumps(err))) == str(err)
    assert quorvasdk.errors.make_error(ErrorCode.FAIL, "QUORVA_Login").hint == ""
