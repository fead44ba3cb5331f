// quorva-cloudsim: a stateful simulated cloud for the SDK's hosts and their tests.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Address.h"
#include "Media.h"
#include "Sim.h"
#include "Stun.h"
#include "TcpServer.h"
#include "TlsFront.h"

#ifndef QUORVA_CLOUDSIM_VERSION
// A build that defines the macro keeps its own value; this fallback lets the program compile and
// answer --version without one.
#define QUORVA_CLOUDSIM_VERSION "0"
#endif

namespace {

// The port the SDK asks STUN on, at the device's STUN address.
constexpr uint16_t kSdkStunPort = 4000;

// Printed to stdout for --help, and appended to the error text on stderr when an option is unknown
// or lacks its value.
const char kUsage[] =
    "usage: quorva-cloudsim [--fixture FILE] [--listen HOST:PORT] [--journal FILE] [--seed N] [--stun [HOST:]PORT]\n"
    "                       [--tls | --tls-cert FILE --tls-key FILE] [--tls-name NAME]\n"
    "\n"
    "  --fixture FILE     initial state (JSON); default: the installed sample fixture\n"
    "  --listen HOST:PORT address to serve (default 127.0.0.1:0; port 0 picks a free one;\n"
    "                     an IPv6 address in brackets: [::1]:0)\n"
    "  --journal FILE     append one JSON line per request to FILE\n"
    "  --seed N           seed of every made-up value and fault draw (default 0)\n"
    "  --stun [HOST:]PORT answer STUN binding requests (UDP) on PORT of the listen host, or on\n"
    "                     HOST:PORT; port 0 picks one. Default: port 4000 (the one the SDK\n"
    "                     asks) of a loopback address of its own in 127.77.0.0/16, named as\n"
    "                     the devices' STUN address\n"
    "  --allow-remote     permit a --listen address other than loopback (the admin API\n"
    "                     still answers loopback clients only)\n"
    "  --allow-host NAME  one more name the admin API and the console answer to in a\n"
    "                     request's Host (besides localhost, 127.0.0.0/8, [::1] and the\n"
    "                     listen address); repeatable\n"
    "  --tls              serve https with a certificate made at start for 127.0.0.1, ::1 and\n"
    "                     localhost; the second line names the CA file that verifies it\n"
    "  --tls-cert FILE    serve https with this certificate (chain, PEM) ...\n"
    "  --tls-key FILE     ... and its private key (PEM)\n"
    "  --tls-name NAME    with TLS, call itself NAME (a DNS name of the listen address, such\n"
    "                     as localhost) in its address and login replies, and with --tls\n"
    "                     name its certificate so; for TLS clients that match DNS names\n"
    "                     only (Schannel on Windows)\n"
    "  --state-file FILE  load the state from FILE when it exists; save it there on exit\n"
    "                     and on POST /_sim/snapshot\n"
    "  --profile NAME     fault rules of the usual weather: flaky, slow, offline-devices\n"
    "  --max-connections N  requests served at once (default 256); beyond, 503\n"
    "  --head-timeout MS  a request head must arrive within MS milliseconds (default 10000)\n"
    "  --media DIR        real media, made and kept under DIR: recording segments as MPEG-TS\n"
    "                     (ffmpeg), live streams on an RTMP server (nginx with its RTMP module)\n"
    "  --media-cache-bytes N  recording segments kept under DIR at most, in bytes (default\n"
    "                     268435456); the least recently used go first\n"
    "  --max-live-feeds N live streams fed at once (default 4, 1..64); a pull of one more\n"
    "                     live ID gets 503\n"
    "  --help, --version\n"
    "\n"
    "The first line written to stdout is \"listening on http://HOST:PORT\" (https with TLS;\n"
    "then \"ca file PATH\" with --tls). The web console is at /_sim/ui/ of that address\n"
    "(loopback clients only).\n";

// Takes plain decimal digits up to and including max. The first-character test matters because
// strtoull would skip leading blanks and accept a sign, turning "-1" into a huge value. With max
// 65535, "65535" passes, while "65536" and "80x" fail. out may be overwritten even when the result
// is false.
bool ParseNumber(const char* text, unsigned long long max, unsigned long long& out) {
    if (text == nullptr || *text < '0' || *text > '9') return false;
    char* end = nullptr;
    // strtoull sets errno only on overflow and never clears it, so an old error would otherwise
    // look like a number out of range.
    errno = 0;
    out = std::strtoull(text, &end, 10);
    return errno == 0 && *end == '\0' && out <= max;
}

// Splits at the last colon, so the colons inside an IPv6 address stay with the host: "[::1]:0"
// gives host "::1" and port 0. Only the shape is checked, not whether the host is an address. host
// and port may already be changed when the result is false.
bool ParseListen(const std::string& text, std::string& host, uint16_t& port) {
    const size_t colon = text.rfind(':');
    // A colon in first place means an empty host, as in ":4000". Refusing it here also makes
    // front() below valid.
    if (colon == std::string::npos || colon == 0) return false;
    unsigned long long p = 0;
    if (!ParseNumber(text.c_str() + colon + 1, 65535, p)) return false;
    host = text.substr(0, colon);
    port = static_cast<uint16_t>(p);
    // [v6-address]:port; an IPv6 address must have its brackets.
    if (host.front() == '[') {
        // Two characters can only be empty brackets, and a lone "[" is shorter still, so a usable
        // host needs at least three.
        if (host.size() < 3 || host.back() != ']') return false;
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string::npos) {
        // Without brackets the split is ambiguous: "::1:80" could be host "::1" with port 80 or an
        // address alone.
        return false;
    }
    return true;
}

// A DNS name: labels of letters, digits and inner hyphens, not all of it digits (an address).
bool IsDnsName(const std::string& name) {
    if (name.empty() || name.size() > 253 || name.front() == '.' || name.back() == '.') return false;
    bool letter = false;
    // Characters seen since the last dot; 0 means a label is just starting.
    size_t label = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '.') {
            // Refuses an empty label ("a..b") and one ending in a hyphen ("a-.b"). The first test
            // also keeps name[i - 1] within the string.
            if (label == 0 || name[i - 1] == '-') return false;
            label = 0;
            continue;
        }
        // A hyphen counts only after another character of its label. The cast is needed because
        // isalnum is undefined for negative char values, which bytes above 127 can be.
        if (!std::isalnum(static_cast<unsigned char>(c)) && !(c == '-' && label > 0)) return false;
        letter = letter || std::isalpha(static_cast<unsigned char>(c));
        if (++label > 63) return false;
    }
    return letter && name.back() != '-';
}

// The folder of a certificate made at start, removed when the simulator stops.
struct MadeCertificate {
    // Stays empty until the folder exists, which makes the destructor do nothing in a run without
    // --tls.
    std::string dir;
    netserve::TlsFiles files;
    ~MadeCertificate() {
        if (dir.empty()) return;
        // rmdir removes only an empty folder, so the files have to go first.
        for (const std::string& f : {files.caFile, files.certFile, files.keyFile}) ::unlink(f.c_str());
        ::rmdir(dir.c_str());
    }
};

// Looks for the sample relative to the running program, so an installed tree can be moved:
// /opt/q/bin/quorva-cloudsim leads to /opt/q/bin/../share/quorva/cloudsim/sample.json. If that
// file is not readable, the path set at build time is returned untested.
std::string DefaultFixture(const char* argv0) {
    // Installed: <prefix>/bin/quorva-cloudsim and <prefix>/share/quorva/cloudsim/sample.json.
    char exe[4096] = {0};
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    // readlink adds no terminator and returns the length, hence the explicit count. When the link
    // cannot be read, argv[0] stands in, and without a slash in it the folder becomes ".".
    std::string self = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string(argv0);
    const size_t slash = self.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : self.substr(0, slash);
    const std::string installed = dir + "/../share/quorva/cloudsim/sample.json";
    if (::access(installed.c_str(), R_OK) == 0) return installed;
    return QUORVA_CLOUDSIM_SOURCE_FIXTURE;
}

// Prints the reason and returns the exit status for a failed start, so main can write "return
// Fail(...)". Status 2 keeps these apart from the 1 given when the state cannot be saved at the
// end.
int Fail(const std::string& why) {
    std::fprintf(stderr, "quorva-cloudsim: %s\n", why.c_str());
    return 2;
}

}  // namespace

// Runs in fixed phases: parse and cross-check options, block signals, load state, start media,
// servers and STUN, print the addresses, wait for a signal, shut down. The order of the local
// variables matters as well, since they are destroyed in reverse, on early returns too: sim and
// media are declared before the servers whose handlers use them.
int main(int argc, char** argv) {
    cloudsim::SimOptions options;
    bool allowRemote = false;
    bool tls = false;
    std::string tlsCert;
    std::string tlsKey;
    std::string tlsName;
    std::string mediaDir;
    cloudsim::MediaLimits mediaLimits;
    bool mediaLimited = false;
    // Options without a value are tested first and skip the step at the bottom of the loop. Past
    // the null test, each remaining option can rely on value being present.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // The next word is taken as it is, even when it looks like an option: "--journal --tls"
        // names a journal file "--tls".
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        unsigned long long number = 0;
        if (arg == "--help" || arg == "-h") {
            // Answers at once, so words after --help are never looked at, while a bad option
            // before it has already ended the run.
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--version") {
            std::printf("quorva-cloudsim %s\n", QUORVA_CLOUDSIM_VERSION);
            return 0;
        } else if (arg == "--allow-remote") {
            allowRemote = true;
            continue;
        } else if (arg == "--tls") {
            tls = true;
            continue;
        } else if (value == nullptr) {
            return Fail("unknown option or missing value: " + arg + "\n" + kUsage);
        } else if (arg == "--allow-host") {
            std::string name;
            if (!cloudsim::NormalizeAllowedHost(value, name))
                return Fail(std::string("--allow-host wants a host name or address without a port, got ") + value);
            options.allowedHosts.push_back(name);
        } else if (arg == "--fixture") {
            options.fixturePath = value;
        } else if (arg == "--tls-cert") {
            tlsCert = value;
        } else if (arg == "--tls-key") {
            tlsKey = value;
        } else if (arg == "--tls-name") {
            tlsName = value;
            // Lower case lets "LocalHost" match the "localhost" entry when the certificate names
            // are put together below.
            for (char& c : tlsName) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (!IsDnsName(tlsName))
                return Fail(std::string("--tls-name wants a DNS name such as localhost, got ") + value);
        } else if (arg == "--journal") {
            options.journalPath = value;
        } else if (arg == "--listen") {
            if (!ParseListen(value, options.listenHost, options.listenPort))
                return Fail(std::string("--listen wants HOST:PORT, got ") + value);
        } else if (arg == "--state-file") {
            options.stateFile = value;
        } else if (arg == "--media") {
            mediaDir = value;
        } else if (arg == "--media-cache-bytes") {
            // With the largest 64-bit value as limit, only malformed or overflowing text is
            // refused; 0 is accepted.
            if (!ParseNumber(value, UINT64_MAX, number))
                return Fail(std::string("--media-cache-bytes wants a number of bytes, got ") + value);
            mediaLimits.cacheBytes = number;
            // Remembered so the check after the loop can demand --media wherever it stood on the
            // command line.
            mediaLimited = true;
        } else if (arg == "--max-live-feeds") {
            if (!ParseNumber(value, 64, number) || number == 0)
                return Fail(std::string("--max-live-feeds wants a number from 1 to 64, got ") + value);
            mediaLimits.maxLiveFeeds = static_cast<size_t>(number);
            mediaLimited = true;
        } else if (arg == "--profile") {
            options.profile = value;
        } else if (arg == "--max-connections") {
            if (!ParseNumber(value, 100000, number) || number == 0)
                return Fail(std::string("--max-connections wants a number from 1 to 100000, got ") + value);
            options.maxConnections = static_cast<size_t>(number);
        } else if (arg == "--head-timeout") {
            if (!ParseNumber(value, 3600000, number) || number == 0)
                return Fail(std::string("--head-timeout wants milliseconds from 1 to 3600000, got ") + value);
            options.headTimeoutMs = static_cast<int>(number);
        } else if (arg == "--seed") {
            if (!ParseNumber(value, UINT64_MAX, number))
                return Fail(std::string("--seed wants a number, got ") + value);
            options.seed = number;
        } else if (arg == "--stun") {
            // PORT on the listen host, or HOST:PORT (another loopback address keeps clear of a
            // STUN server already bound to 127.0.0.1).
            uint16_t port = 0;
            if (ParseNumber(value, 65535, number)) {
                options.stunPort = static_cast<int>(number);
            } else if (ParseListen(value, options.stunHost, port)) {
                options.stunPort = port;
            } else {
                return Fail(std::string("--stun wants PORT or HOST:PORT, got ") + value);
            }
        } else {
            return Fail("unknown option: " + arg + "\n" + kUsage);
        }
        // Steps over the value just used; the loop's own increment then moves to the next option.
        ++i;
    }
    if (options.fixturePath.empty()) options.fixturePath = DefaultFixture(argv[0]);
    // The two emptiness tests differ exactly when one of the files is given without the other.
    if (tlsCert.empty() != tlsKey.empty()) return Fail("--tls-cert and --tls-key go together");
    if (tls && !tlsCert.empty()) return Fail("--tls makes its own certificate: leave out --tls-cert and --tls-key");
    // Testing the certificate alone is enough, as the key is known to be there with it.
    const bool https = tls || !tlsCert.empty();
    if (mediaLimited && mediaDir.empty()) return Fail("--media-cache-bytes and --max-live-feeds go with --media DIR");
    if (!tlsName.empty() && !https) return Fail("--tls-name goes with --tls or --tls-cert and --tls-key");
    // The name is one the admin API and the console answer to, as the listen address is.
    if (!tlsName.empty()) options.allowedHosts.push_back(tlsName);
    if (!allowRemote && !netserve::IsLoopbackAddress(options.listenHost))
        return Fail("--listen " + options.listenHost + " is not loopback; add --allow-remote to permit it");

    // Signals are taken by sigwait below, never by a server thread.
    sigset_t stopSignals;
    // Threads inherit the signal mask of the thread that creates them, so this must precede
    // everything that may start one. A stop signal arriving during the start stays pending until
    // sigwait takes it.
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Without this, writing to a closed socket or pipe could end the whole process; now the write
    // fails with an error instead.
    signal(SIGPIPE, SIG_IGN);

    cloudsim::Sim sim(options);
    std::string why;
    // The first step that fails ends the start, and why holds its reason. The state file comes
    // after the fixture, which supplies the initial state.
    if (!sim.loadFixture(why) || !sim.loadStateFile(why) || !sim.openJournal(why)) return Fail(why);
    {
        std::lock_guard<std::mutex> lock(sim.mutex());
        if (!sim.applyProfile(why)) return Fail(why);
    }

    // Declared ahead of the servers so that the certificate files outlive them; early returns
    // clean up the folder as well.
    MadeCertificate made;
    cloudsim::Media media;
    if (!mediaDir.empty()) {
        std::string notes;
        // why explains a failure that ends the start; notes holds remarks that are only passed on
        // to stderr.
        if (!media.start(mediaDir, options.listenHost, mediaLimits, why, notes)) return Fail(why);
        if (!notes.empty()) std::fprintf(stderr, "quorva-cloudsim: %s\n", notes.c_str());
        sim.setMedia(&media);
    }
    std::unique_ptr<netserve::TcpServer> server;
    std::unique_ptr<netserve::TlsFront> front;
    // The front needs the plain server's port, so that server is already accepting before the
    // front exists. Its handler reads this pointer from other threads: null means no front yet,
    // and the connection gets an empty peer address.
    std::atomic<const netserve::TlsFront*> frontSeen{nullptr};
    std::unique_ptr<cloudsim::StunResponder> stun;
    uint16_t port = 0;
    try {
        netserve::ServerLimits limits;
        limits.maxConnections = options.maxConnections;
        if (https) {
            // TLS is served on the listen address and relayed to the plain server on loopback.
            if (tls) {
                const char* tmp = std::getenv("TMPDIR");
                std::string templ =
                    std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/quorva-cloudsim-XXXXXX";
                // mkdtemp replaces the six X characters in place, so it needs the string's own
                // writable buffer, and templ afterwards holds the real path.
                if (::mkdtemp(&templ[0]) == nullptr) return Fail("cannot make a folder for the certificate: " + templ);
                made.dir = templ;
                std::vector<std::string> names = {"127.0.0.1", "::1", "localhost"};
                if (!tlsName.empty()) {
                    names.erase(std::remove(names.begin(), names.end(), tlsName), names.end());
                    names.insert(names.begin(), tlsName);
                }
                made.files = netserve::MakeServerCertificate(made.dir, names);
                // From here on a made certificate takes the same path as one given by option.
                tlsCert = made.files.certFile;
                tlsKey = made.files.keyFile;
            }
            // The plain server sees the relay's loopback address: each connection takes the
            // client's own (or none, for one that did not come through TLS), so the admin API
            // still answers loopback clients only.
            server.reset(new netserve::TcpServer(
                "127.0.0.1", 0,
                [&sim, &frontSeen](netserve::Connection& c) {
                    const netserve::TlsFront* pFront = frontSeen.load();
                    c.setPeerAddress(pFront != nullptr ? pFront->peerOf(c) : std::string());
                    sim.serve(c);
                },
                limits));
            front.reset(new netserve::TlsFront(options.listenHost, options.listenPort, tlsCert, tlsKey, "127.0.0.1",
                                               server->port()));
            // Published only after construction has finished, so a handler never sees a half-built
            // front.
            frontSeen.store(front.get());
            // Clients must be told the TLS port; the plain server's port is an internal one picked
            // by the system.
            port = front->port();
        } else {
            server.reset(new netserve::TcpServer(
                options.listenHost, options.listenPort, [&sim](netserve::Connection& c) { sim.serve(c); }, limits));
            port = server->port();
        }
        if (options.stunPort >= 0) {
            if (options.stunHost.empty()) options.stunHost = options.listenHost;
            // A requested address that cannot be bound throws and ends the start, unlike the
            // default below, which may return null and let the simulator run without STUN.
            stun.reset(new cloudsim::StunResponder(options.stunHost, static_cast<uint16_t>(options.stunPort)));
        } else {
            stun = cloudsim::StunOnOwnLoopback(kSdkStunPort, options.stunHost);
        }
        // Asks the responder for its port because the requested one may have been 0.
        if (stun) sim.setStun(options.stunHost, stun->port());
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
    const std::string url =
        (https ? "https://" : "http://") + netserve::HostPort(tlsName.empty() ? options.listenHost : tlsName, port);
    // Set before the address is printed, so a client that waits for that line finds the base URL
    // in place.
    sim.setBaseUrl(url);
    // This has to be the first line: the test helper takes the URL from it and treats output that
    // starts otherwise as a failed start.
    std::printf("listening on %s\n", url.c_str());
    if (tls) std::printf("ca file %s\n", made.files.caFile.c_str());
    if (stun) std::printf("stun on udp://%s:%u\n", options.stunHost.c_str(), static_cast<unsigned>(stun->port()));
    // Then what a person reads: the console, and the RTMP server under --media.
    std::printf("console on %s/_sim/ui/\n", url.c_str());
    if (media.live()) std::printf("rtmp on %s\n", media.rtmpBase().c_str());
    // Output to a pipe is held back in a buffer, so without the flush a parent process waiting for
    // the address would run into its time-out.
    std::fflush(stdout);
    if (!stun) {
        std::fprintf(stderr,
                     "quorva-cloudsim: no STUN responder: no address of 127.77.0.0/16 took UDP port %u, so the "
                     "SDK's NAT probes wait out their time-out; give --stun HOST:4000\n",
                     static_cast<unsigned>(kSdkStunPort));
    }
    // The tunnel stand-in asks its peer service (this simulator, at the address the SDK hands
    // it) over plain HTTP only.
    if (https) std::fprintf(stderr, "quorva-cloudsim: tunnel connections need a simulator without TLS\n");

    int sig = 0;
    // Needs the signals blocked in this thread, as done above. They stay blocked afterwards, so a
    // second SIGTERM does not cut the shutdown or the saving of the state short.
    sigwait(&stopSignals, &sig);
    std::fprintf(stderr, "quorva-cloudsim: stopping on signal %d\n", sig);
    front.reset();
    server.reset();  // no request changes the state any more
    // Comes after the server is gone, when no request handler can still be using media through
    // sim.
    media.stop();
    if (!options.stateFile.empty()) {
        // saveState is called with the simulator's mutex held, as applyProfile is at the start.
        std::lock_guard<std::mutex> lock(sim.mutex());
        if (!sim.saveState(why)) {
            std::fprintf(stderr, "quorva-cloudsim: %s\n", why.c_str());
            return 1;
        }
    }
    // The locals go now in reverse order: the STUN responder, which ran until here, then media,
    // the certificate folder and last the simulator.
    return 0;
}
