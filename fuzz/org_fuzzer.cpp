// Organisations: the list and the new organisation's ID.
#include "reply_fuzz.h"

namespace {

int Call(ns_Zantor::CQuorvaBase& base, uint8_t variant) {
    // Odd variants create an organisation, even ones fetch the list.
    if (variant % 2 == 1) {
        uint32_t dwOrgID = 0;
        return base.cloud().addCloudOrg(1, "org", dwOrgID);
    }
    ns_Zantor::CCloudOrgQryList list;
    const int iRet = base.cloud().getCloudDevOrgList(list);
    // Not conditional on iRet, so entries left by a failed fetch are checked as well.
    for (const QUORVA_CLOUD_ORG_INFO_S& st : list.m_vecEntries) quorva_fuzz::RequireTerminated(st.szOrgName);
    return iRet;
}

}  // namespace

QUORVA_REPLY_FUZZER(Call)
