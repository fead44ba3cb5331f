"""Organisations of an account."""

from __future__ import annotations

from ctypes import byref, c_uint
from dataclasses import dataclass

from . import lowlevel as ll
from ._convert import Text, encode, fill_struct, from_struct
from ._core import FindIterator, LoginCalls, call, plain

__all__ = ["OrgInfo", "OrgCalls"]


@dataclass
class OrgInfo:
    """One organisation: its ID, its parent's ID (0 at the top) and its name."""

    org_id: int
    parent_id: int
    org_name: str


class OrgCalls(LoginCalls):
    """The organisation family of ``Cloud``."""

    def orgs(self) -> FindIterator[OrgInfo]:
        """The account's organisations, as an iterator of ``OrgInfo``.

        Raises ``QuorvaError`` when the list cannot be read::

            names = {org.org_id: org.org_name for org in cloud.orgs()}
        """
        return self._find(FindIterator, "QUORVA_FindCloudOrgList", (), "QUORVA_FindNextCloudOrgInfo",
                          "QUORVA_FindCloseCloudOrgList", plain(ll.QUORVA_CLOUD_ORG_INFO_S),
                          lambda st: from_struct(OrgInfo, st))

    def add_org(self, org_name: Text, parent_id: int = 0) -> int:
        """Creates an organisation under ``parent_id``; returns its ID.

        Raises ``QuorvaError`` on a refusal::

            branch = cloud.add_org("Branch", parent_id=1)
        """
        org_id = c_uint()
        call("QUORVA_AddCloudOrg", self._h(), parent_id, encode(org_name, "org_name"), byref(org_id))
        return org_id.value

    def rename_org(self, org_id: int, org_name: Text) -> None:
        """Renames the organisation ``org_id``. Raises ``QuorvaError`` on a refusal."""
        call("QUORVA_ModifyCloudOrg", self._h(), org_id, encode(org_name, "org_name"))

    def delete_org(self, org_id: int, del_mode: int = 0) -> None:
        """Deletes the organisation ``org_id`` (``del_mode`` goes to the cloud unchanged).

        Raises ``QuorvaError`` on a refusal.
        """
        call("QUORVA_DeleteCloudOrg", self._h(), org_id, del_mode)

    def add_device_to_org(self, dev_sn: Text, org_id: int) -> None:
        """Moves the device with serial number ``dev_sn`` into the organisation ``org_id``.

        Raises ``QuorvaError`` on a refusal.
        """
        st = fill_struct(ll.QUORVA_CLOUD_DEV_BASE_S(), dev_sn=dev_sn)
        call("QUORVA_AddDeviceToOrg", self._h(), byref(st), org_id)
