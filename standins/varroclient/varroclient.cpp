// Tunnel clients: creation, connect attempts reported on the library's own threads,
// deletion that waits for every thread of the client.

#include "varroclient.h"

#include "varro_core.h"
#include "varro_sim.h"

#include <condition_variable>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace ns_Zantor {
namespace varro_client {
namespace {

using varro_core::ConnectPlan;

// Lets a connect call wait until its attempt has finished.
class Completion {
public:
    void finish() {
        std::lock_guard<std::mutex> lock(m_mtx);
        m_finished = true;
        m_cv.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> lock(m_mtx);
        m_cv.wait(lock, [this] { return m_finished; });
    }
    bool finished() {
        std::lock_guard<std::mutex> lock(m_mtx);
        return m_finished;
    }

private:
    std::mutex m_mtx;
    std::condition_variable m_cv;
    bool m_finished = false;
};

struct Attempt {
    std::thread thread;
    std::shared_ptr<Completion> completion;
};

struct Client {
    VARRO_CLIENT_S pub{};  // the handle given out is &pub
    std::string deviceSN;
    std::string cloudAddress;  // where the peer service is, unless one is named
    std::mutex mtx;
    std::condition_variable cv;  // wakes delayed attempts when the client is deleted
    bool stopping = false;
    void* context = nullptr;
    VARRO_TUNNEL_CONNECTED_CB callback = nullptr;
    std::list<Attempt> attempts;
};

struct Registry {
    std::mutex mtx;
    std::map<VARRO_CLIENT_S*, std::shared_ptr<Client>> clients;
};

// Never destroyed: threads still running at exit find it intact.
Registry& registry() {
    static Registry* s_registry = new Registry;
    return *s_registry;
}

std::shared_ptr<Client> findClient(VARRO_CLIENT_S* pstClient) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mtx);
    auto it = r.clients.find(pstClient);
    return it == r.clients.end() ? nullptr : it->second;
}

std::string fieldText(const char* pField) { return std::string(pField, strnlen(pField, VARRO_TEXT_LEN)); }

std::string textOf(const char* psz) { return psz == nullptr ? std::string("(null)") : std::string(psz); }

// Caller holds client.mtx. The entry is complete before the count admits it, so a reader
// that loads the count first never sees a half-written identifier.
bool addPeer(Client& client, const std::string& peerID) {
    const int count = client.pub.iPeerNum;
    for (int i = 0; i < count; ++i) {
        if (peerID == client.pub.astPeer[i].szPeerID) return true;
    }
    if (count >= VARRO_MAX_PEER) return false;
    VARRO_PEER_S& peer = client.pub.astPeer[count];
    size_t n = peerID.size() < sizeof(peer.szPeerID) - 1 ? peerID.size() : sizeof(peer.szPeerID) - 1;
    std::memcpy(peer.szPeerID, peerID.data(), n);
    peer.szPeerID[n] = '\0';
    __atomic_store_n(&client.pub.iPeerNum, count + 1, __ATOMIC_RELEASE);
    return true;
}

void runAttempt(const std::shared_ptr<Client>& client, const ConnectPlan& plan) {
    if (plan.delayMs > 0) {
        std::unique_lock<std::mutex> lock(client->mtx);
        if (client->cv.wait_for(lock, std::chrono::milliseconds(plan.delayMs), [&] { return client->stopping; })) {
            return;
        }
    }
    const bool connected = plan.known && plan.outcome != VARRO_SIM_FAILED && plan.outcome != VARRO_SIM_UNKNOWN_PEER;
    std::string peerID;
    if (plan.outcome == VARRO_SIM_UNKNOWN_PEER) peerID = plan.known ? plan.peerID : "unlisted-peer";
    VARRO_TUNNEL_CONNECTED_CB callback = nullptr;
    void* context = nullptr;
    bool tableFull = false;
    {
        std::lock_guard<std::mutex> lock(client->mtx);
        if (client->stopping) return;
        if (connected) {
            varro_core::attachPeer(client->pub.pstTunnel, plan);
            tableFull = !addPeer(*client, plan.peerID);
            peerID = plan.peerID;
        }
        callback = client->callback;
        context = client->context;
    }
    if (tableFull) varro_core::log(2, "peer table full, %s not listed", peerID.c_str());
    if (connected) {
        varro_core::log(3, "tunnel to %s connected, peer %s", client->deviceSN.c_str(), peerID.c_str());
    } else if (!peerID.empty()) {
        varro_core::log(2, "tunnel to %s reports peer %s, not listed", client->deviceSN.c_str(), peerID.c_str());
    } else {
        varro_core::log(1, "tunnel to %s failed%s", client->deviceSN.c_str(),
                        plan.known ? "" : ": device unknown");
    }
    if (callback != nullptr) callback(context, peerID.c_str());
}

// Joins attempts that have ended, so a long-lived client does not collect threads.
void reapFinished(Client& client) {
    std::list<Attempt> finished;
    {
        std::lock_guard<std::mutex> lock(client.mtx);
        for (auto it = client.attempts.begin(); it != client.attempts.end();) {
            auto next = std::next(it);
            if (it->completion->finished()) finished.splice(finished.end(), client.attempts, it);
            it = next;
        }
    }
    for (Attempt& a : finished) {
        if (a.thread.joinable()) a.thread.join();
    }
}

int tryConnect(VARRO_CLIENT_S* pstClient, int variant, const char* pszDeviceSN, int iNetMode, bool badArgument) {
    std::shared_ptr<Client> client = findClient(pstClient);
    if (!client) {
        varro_core::log(1, "connect: %p is no live client", static_cast<void*>(pstClient));
        return -1;
    }
    const bool badMode = iNetMode < 0 || iNetMode > 2;
    badArgument = badArgument || pszDeviceSN == nullptr || badMode;
    if (!badArgument) varro_core::learnPeer(pszDeviceSN, client->cloudAddress);
    ConnectPlan plan = varro_core::planConnect(variant, iNetMode, pszDeviceSN != nullptr ? pszDeviceSN : "");
    if (badArgument) plan.known = false;  // reported as a failure, at the scripted time
    if (plan.outcome == VARRO_SIM_NO_ANSWER) return badArgument ? -1 : 0;

    reapFinished(*client);
    auto completion = std::make_shared<Completion>();
    {
        std::lock_guard<std::mutex> lock(client->mtx);
        if (client->stopping) return -1;
        client->attempts.emplace_back();
        Attempt& attempt = client->attempts.back();
        attempt.completion = completion;
        try {
            attempt.thread = std::thread([client, plan, completion] {
                runAttempt(client, plan);
                completion->finish();
            });
        } catch (...) {
            client->attempts.pop_back();
            return -1;
        }
    }
    if (plan.outcome == VARRO_SIM_ANSWER_BEFORE) completion->wait();
    return badArgument ? -1 : 0;
}

}  // namespace
}  // namespace varro_client
}  // namespace ns_Zantor

using namespace ns_Zantor::varro_client;
namespace varro_core = ns_Zantor::varro_core;

extern "C" VARROCLIENT_API VARRO_CLIENT_S* Varro_CreateClientV4(const QUORVA_T2U_CLIENT_PARAM_S* pstParam) {
    try {
        if (pstParam == nullptr) {
            varro_core::recordCall("Varro_CreateClientV4(null)");
            return nullptr;
        }
        const std::string deviceSN = fieldText(pstParam->szDeviceSN);
        varro_core::recordCall("Varro_CreateClientV4(" + fieldText(pstParam->szUserName) + "," +
                               fieldText(pstParam->szPassword) + "," + fieldText(pstParam->szCloudAddr) + "," +
                               fieldText(pstParam->szDeviceName) + "," + deviceSN + "," +
                               fieldText(pstParam->szStunIP) + ")");
        if (varro_core::createClientRefused()) {
            varro_core::log(1, "client for %s refused", deviceSN.c_str());
            return nullptr;
        }
        auto client = std::make_shared<Client>();
        client->deviceSN = deviceSN;
        client->cloudAddress = fieldText(pstParam->szCloudAddr);
        client->pub.pvPrivate = client.get();
        client->pub.pstTunnel = varro_core::createTunnel();
        if (client->pub.pstTunnel == nullptr) return nullptr;
        Registry& r = registry();
        {
            std::lock_guard<std::mutex> lock(r.mtx);
            r.clients.emplace(&client->pub, client);
        }
        return &client->pub;
    } catch (...) {
        return nullptr;
    }
}

extern "C" VARROCLIENT_API int Varro_SetClientTunnelConnectedCallBack(VARRO_CLIENT_S* pstClient, void* pvContext,
                                                                      VARRO_TUNNEL_CONNECTED_CB pfnCallBack) {
    try {
        varro_core::recordCall(std::string("Varro_SetClientTunnelConnectedCallBack(") +
                               (pfnCallBack != nullptr ? "set" : "null") + ")");
        std::shared_ptr<Client> client = findClient(pstClient);
        if (!client) return -1;
        std::lock_guard<std::mutex> lock(client->mtx);
        client->context = pvContext;
        client->callback = pfnCallBack;
        return 0;
    } catch (...) {
        return -1;
    }
}

extern "C" VARROCLIENT_API int Varro_ClientTryConnectDeviceViaTennelV6(VARRO_CLIENT_S* pstClient,
                                                                       const char* pszDeviceSN, int iNetMode,
                                                                       const char* pszVersion) {
    try {
        varro_core::recordCall("Varro_ClientTryConnectDeviceViaTennelV6(" + textOf(pszDeviceSN) + "," +
                               std::to_string(iNetMode) + "," + textOf(pszVersion) + ")");
        return tryConnect(pstClient, VARRO_SIM_V6, pszDeviceSN, iNetMode, pszVersion == nullptr);
    } catch (...) {
        return -1;
    }
}

extern "C" VARROCLIENT_API int Varro_ClientTryConnectDeviceViaTennelV5(VARRO_CLIENT_S* pstClient,
                                                                       const char* pszDeviceSN, int iNetMode,
                                                                       const char* pszStunIP, const char* pszVersion) {
    try {
        varro_core::recordCall("Varro_ClientTryConnectDeviceViaTennelV5(" + textOf(pszDeviceSN) + "," +
                               std::to_string(iNetMode) + "," + textOf(pszStunIP) + "," + textOf(pszVersion) +
                               ")");
        return tryConnect(pstClient, VARRO_SIM_V5, pszDeviceSN, iNetMode,
                          pszStunIP == nullptr || pszVersion == nullptr);
    } catch (...) {
        return -1;
    }
}

extern "C" VARROCLIENT_API int Varro_DeleteClient(VARRO_CLIENT_S* pstClient) {
    try {
        varro_core::recordCall("Varro_DeleteClient()");
    } catch (...) {
    }
    varro_core::waitDeleteHold();
    std::shared_ptr<Client> client;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mtx);
        auto it = r.clients.find(pstClient);
        if (it == r.clients.end()) return -1;
        client = it->second;
        r.clients.erase(it);
    }
    std::list<Attempt> attempts;
    {
        std::lock_guard<std::mutex> lock(client->mtx);
        client->stopping = true;
        attempts.swap(client->attempts);
    }
    client->cv.notify_all();
    for (Attempt& a : attempts) {
        // Deleted from inside its own callback: that thread cannot be joined; it only
        // returns from the callback and holds its own reference to the client.
        if (a.thread.get_id() == std::this_thread::get_id()) {
            a.thread.detach();
        } else if (a.thread.joinable()) {
            a.thread.join();
        }
    }
    varro_core::destroyTunnel(client->pub.pstTunnel);
    varro_core::log(3, "client for %s deleted", client->deviceSN.c_str());
    return 0;
}
