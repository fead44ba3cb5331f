"""Mobile information and the no-account binding of a login."""

from __future__ import annotations

from ctypes import byref
from dataclasses import dataclass

from . import lowlevel as ll
from ._convert import Text, fill_struct, from_struct
from ._core import LoginCalls, call

__all__ = ["CloudLimit", "AccountCalls"]


@dataclass
class CloudLimit:
    """Limits the cloud returns for the mobile report ("lim": "tu", "rt", "pn"), as sent."""

    tu: int
    rt: int
    pn: int


class AccountCalls(LoginCalls):
    """The account family of ``Cloud``."""

    def report_mobile_info(self, *, pm: Text = "", mo: Text = "", mv: Text = "", df: bool = False, jf: bool = False,
                           jn: Text = "", al: Text = "", v: Text = "", pf: bool = False) -> CloudLimit:
        """Reports the phone's details (keys of the cloud's mobile record); returns the
        account's limits.

        Raises ``QuorvaError`` when the cloud refuses the report or cannot be reached::

            limits = cloud.report_mobile_info(pm="Pixel", mo="Android", mv="14")
        """
        info = fill_struct(ll.QUORVA_MOBILE_INFO_S(), pm=pm, mo=mo, mv=mv, df=int(df), jf=int(jf), jn=jn, al=al,
                           v=v, pf=int(pf))
        limits = ll.QUORVA_CLOUD_LIMIT_INFO_S()
        call("QUORVA_ReportMobileInfo", self._h(), byref(info), byref(limits))
        return from_struct(CloudLimit, limits)

    def no_account_binding(self, device_sn: Text, dev_name: Text = "") -> None:
        """Binds the device with serial number ``device_sn`` to the preset no-account login.

        Returns None; raises ``QuorvaError`` when the cloud refuses the binding.
        """
        info = fill_struct(ll.QUORVA_NO_ACCOUNT_INFO_S(), device_sn=device_sn, dev_name=dev_name)
        call("QUORVA_NoAccountBinding", self._h(), byref(info))

    def no_account_cancel(self, device_sn: Text) -> None:
        """Cancels the no-account binding of ``device_sn``. Raises ``QuorvaError`` on a refusal."""
        info = fill_struct(ll.QUORVA_NO_ACCOUNT_INFO_S(), device_sn=device_sn)
        call("QUORVA_NoAccountCancel", self._h(), byref(info))
