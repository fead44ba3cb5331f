/*
 * Reads one request from a connection into an HttpRequest, builds response heads, and holds the
 * percent and Base64 codecs these need. ReadRequest collects bytes until the blank line, splits
 * the head into request line and headers, settles the body's length and then reads the body. It
 * fills the request as it goes, so after a refusal the fields parsed so far are there for the
 * journal. Path and query stay encoded; queryParams and basicAuth decode on demand from the stored
 * text.
 */
#include "Http.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "HttpText.h"

namespace cloudsim {

using netserve::EqualsNoCase;
using netserve::Trim;

namespace {

// -1 marks a character that is no hex digit; PercentDecode relies on it to reject an escape.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// What there is of the request line of a head that was refused, for the journal: the
// method and the path (the query left out), "" when they did not arrive.
void TakeRequestLine(const std::string& data, HttpRequest& out) {
    // npos is the largest size_t, so min() turns "not found" into the end of the data, and a line
    // cut off midway still yields what arrived.
    const size_t end = std::min(data.find("\r\n"), data.size());
    const size_t sp1 = data.find(' ');
    if (sp1 == std::string::npos || sp1 >= end) return;
    // The head was refused, so its first word may be of any length; 32 characters are enough to
    // keep.
    out.method = data.substr(0, std::min<size_t>(sp1, 32));
    const size_t sp2 = std::min(data.find(' ', sp1 + 1), end);
    out.target = data.substr(sp1 + 1, sp2 - sp1 - 1);
    const size_t q = out.target.find('?');
    out.path = out.target.substr(0, q);
    out.query = q == std::string::npos ? "" : out.target.substr(q + 1);
}

}  // namespace

// A header that is absent and one with an empty value look the same to the caller.
std::string HttpRequest::header(const std::string& name) const {
    for (const auto& h : headers) {
        if (EqualsNoCase(h.first, name)) return h.second;
    }
    return "";
}

bool HttpRequest::basicAuth(std::string& user, std::string& password) const {
    const std::string value = header("Authorization");
    if (value.size() < 6 || !EqualsNoCase(value.substr(0, 6), "Basic ")) return false;
    const std::string decoded = Base64Decode(Trim(value.substr(6)));
    // Split at the first colon: a password may hold colons, a user name cannot.
    const size_t colon = decoded.find(':');
    if (colon == std::string::npos) return false;
    user = decoded.substr(0, colon);
    password = decoded.substr(colon + 1);
    return true;
}

std::map<std::string, std::string> HttpRequest::queryParams() const {
    std::map<std::string, std::string> params;
    size_t pos = 0;
    // The last item sets pos to size + 1, which ends the loop; a trailing '&' gives one more empty
    // item, dropped for its empty key.
    while (pos <= query.size() && !query.empty()) {
        size_t end = query.find('&', pos);
        if (end == std::string::npos) end = query.size();
        const std::string item = query.substr(pos, end - pos);
        const size_t eq = item.find('=');
        std::string key;
        std::string value;
        PercentDecode(item.substr(0, eq), key);
        if (eq != std::string::npos) PercentDecode(item.substr(eq + 1), value);
        // emplace keeps the first of repeated names: "a=1&a=2" gives a = "1". An item without '='
        // gets an empty value.
        if (!key.empty()) params.emplace(key, value);
        pos = end + 1;
    }
    return params;
}

HttpResponse HttpResponse::json(int status, std::string body) {
    HttpResponse r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

HttpResponse HttpResponse::text(int status, std::string body) {
    HttpResponse r;
    r.status = status;
    r.body = std::move(body);
    r.contentType = "text/plain; charset=utf-8";
    return r;
}

// Content-Length is taken from the body as it is now, so the body must be final before this is
// called.
std::string HttpResponse::head() const {
    std::string extra;
    for (const auto& h : headers) extra += h.first + ": " + h.second + "\r\n";
    return netserve::StatusLine(status) + "Content-Type: " + contentType +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra + "Connection: close\r\n\r\n";
}

ReadResult ReadRequest(Connection& conn, HttpRequest& out, std::string& why, int headTimeoutMs) {
    std::string data;
    size_t headEnd;
    // A client sending a byte now and then is dropped when the whole head is late.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(headTimeoutMs);
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
        // Checked before each further read, so a client that never sends the blank line cannot
        // make the buffer grow without end.
        if (data.size() > kMaxHead) {
            why = "request head longer than " + std::to_string(kMaxHead) + " bytes";
            TakeRequestLine(data, out);
            return ReadResult::TooLarge;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        // Nothing arrived at all: an idle connection, not a failed request, so no reason is given.
        if (left <= 0 && data.empty()) return ReadResult::Closed;
        if (left <= 0) {
            why = "request head not complete within " + std::to_string(headTimeoutMs) + " ms";
            TakeRequestLine(data, out);
            return ReadResult::Timeout;
        }
        // The cast dropped a fraction of a millisecond; the added one keeps the wait from ending
        // just short of the deadline and looping again.
        if (!conn.readSome(data, 65536, static_cast<int>(left) + 1)) {
            TakeRequestLine(data, out);
            // readSome fails alike for a timeout and a closed connection; the clock tells which it
            // was.
            if (!data.empty() && std::chrono::steady_clock::now() >= deadline) {
                why = "request head not complete within " + std::to_string(headTimeoutMs) + " ms";
                return ReadResult::Timeout;
            }
            if (data.empty()) return ReadResult::Closed;
            why = "connection ended inside the request head";
            return ReadResult::BadRequest;
        }
    }
    // One read can bring in both the bytes over the limit and the blank line, which ends the loop
    // before its own size check.
    if (headEnd > kMaxHead) {
        why = "request head longer than " + std::to_string(kMaxHead) + " bytes";
        TakeRequestLine(data, out);
        return ReadResult::TooLarge;
    }
    const std::string head = data.substr(0, headEnd);
    // Bytes that came in with the head are the start of the body.
    std::string rest = data.substr(headEnd + 4);

    size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    const size_t sp1 = requestLine.find(' ');
    const size_t sp2 = sp1 == std::string::npos ? std::string::npos : requestLine.find(' ', sp1 + 1);
    // An empty method or target is refused here, so target[0] below exists.
    if (sp1 == std::string::npos || sp2 == std::string::npos || sp1 == 0 || sp2 == sp1 + 1) {
        why = "malformed request line";
        return ReadResult::BadRequest;
    }
    out.method = requestLine.substr(0, sp1);
    out.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    out.version = requestLine.substr(sp2 + 1);
    if (out.version.compare(0, 5, "HTTP/") != 0 || out.target[0] != '/') {
        why = "malformed request line";
        return ReadResult::BadRequest;
    }
    const size_t q = out.target.find('?');
    out.path = out.target.substr(0, q);
    out.query = q == std::string::npos ? "" : out.target.substr(q + 1);

    // A head of just a request line has no line break; starting at its end skips the header loop.
    size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
        size_t end = head.find("\r\n", pos);
        if (end == std::string::npos) end = head.size();
        const std::string line = head.substr(pos, end - pos);
        const size_t colon = line.find(':');
        // A folded continuation line without a colon is refused here too.
        if (colon == std::string::npos || colon == 0) {
            why = "malformed header line";
            return ReadResult::BadRequest;
        }
        out.headers.emplace_back(line.substr(0, colon), Trim(line.substr(colon + 1)));
        pos = end + 2;
    }

    // The body's end is found by Content-Length alone, so no transfer coding can be read, chunked
    // or other.
    if (!out.header("Transfer-Encoding").empty()) {
        why = "chunked bodies are not accepted; send Content-Length";
        return ReadResult::BadRequest;
    }
    // Two lengths that differ leave the body's end in doubt (request smuggling): refused.
    std::string lengthText;
    bool lengthSeen = false;
    for (const auto& h : out.headers) {
        if (!EqualsNoCase(h.first, "Content-Length")) continue;
        // Values are compared as text: "5" twice is accepted, "5" and "05" are refused.
        if (lengthSeen && h.second != lengthText) {
            why = "conflicting Content-Length headers";
            return ReadResult::BadRequest;
        }
        lengthText = h.second;
        lengthSeen = true;
    }
    size_t length = 0;
    if (lengthSeen) {
        char* end = nullptr;
        const unsigned long long v = std::strtoull(lengthText.c_str(), &end, 10);
        // strtoull skips spaces and takes a sign, so "-1" would become a huge number; the first
        // character must be a digit. A value too big for it comes back as the maximum and fails
        // the kMaxBody test.
        if (end == lengthText.c_str() || *end != '\0' || !std::isdigit(static_cast<unsigned char>(lengthText[0]))) {
            why = "malformed Content-Length";
            return ReadResult::BadRequest;
        }
        if (v > kMaxBody) {
            why = "body of " + lengthText + " bytes is larger than the limit of " + std::to_string(kMaxBody);
            return ReadResult::TooLarge;
        }
        length = static_cast<size_t>(v);
    }
    // Such a client holds its body back until it gets this line. If part of the body is already
    // here, it is not waiting.
    if (length > 0 && EqualsNoCase(out.header("Expect"), "100-continue") && rest.empty())
        conn.writeAll("HTTP/1.1 100 Continue\r\n\r\n");
    // The head's deadline no longer applies; each read uses readSome's default wait. It asks for
    // no more than is missing.
    while (rest.size() < length) {
        if (!conn.readSome(rest, length - rest.size())) {
            why = "connection ended inside the request body";
            return ReadResult::BadRequest;
        }
    }
    // Anything beyond the stated length is dropped: responses say "Connection: close", so no
    // second request is taken from these bytes.
    out.body = rest.substr(0, length);
    out.peer = conn.peerAddress();
    return ReadResult::Ok;
}

bool PercentDecode(const std::string& in, std::string& out) {
    out.clear();
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out += in[i];
            continue;
        }
        // Both digits must lie inside the text. On failure out keeps what was decoded before the
        // bad escape: "ab%zz" leaves "ab".
        if (i + 2 >= in.size()) return false;
        const int hi = HexValue(in[i + 1]);
        const int lo = HexValue(in[i + 2]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

std::string PercentEncode(const std::string& in) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    // Bytes, not characters, are encoded, so a two-byte UTF-8 letter becomes two escapes. Unsigned
    // keeps c >> 4 within 0 to 15 for bytes above 127.
    for (unsigned char c : in) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string Base64Decode(const std::string& in) {
    std::string out;
    unsigned int val = 0;  // unsigned: the old bits may shift out
    // Starting at -8 makes bits reach 0 or more once a whole byte is in. For "TWE=": 'T' gives -2,
    // 'W' gives 4 and puts out "M", 'E' gives 2 and puts out "a"; '=' ends the loop.
    int bits = -8;
    for (unsigned char c : in) {
        int d;
        if (c >= 'A' && c <= 'Z')
            d = c - 'A';
        else if (c >= 'a' && c <= 'z')
            d = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            d = c - '0' + 52;
        else if (c == '+')
            d = 62;
        else if (c == '/')
            d = 63;
        else
            break;
        val = (val << 6) | static_cast<unsigned int>(d);
        bits += 6;
        if (bits >= 0) {
            out += static_cast<char>((val >> bits) & 0xFF);
            bits -= 8;
        }
    }
    return out;
}

}  // namespace cloudsim
