/*
 * Reads an HTTP/1.x request head from the bytes received so far and touches no socket. readHead
 * walks it line by line: the request line goes through readRequestLine, and each field name is
 * checked but only Host is kept. The result says whether the head is still arriving, whole, or
 * refused with a status. Each call starts from an empty Request, so the caller can pass the
 * growing buffer again as more arrives.
 */
#include "serve/serve_request.h"

#include <algorithm>
#include <cctype>

namespace tool::serve {
namespace {

bool isToken(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Field names compare without regard to case, so "host" and "HOST" both match "Host".
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// "METHOD TARGET HTTP/1.x"; false when the line is not one.
bool readRequestLine(std::string_view line, Request& r) {
    // Exactly two spaces must split the line into three non-empty parts. A third space ends up in
    // the version, whose length check then fails: "GET / x HTTP/1.1" gives version "x HTTP/1.1",
    // 10 bytes.
    const size_t first = line.find(' ');
    if (first == std::string_view::npos || first == 0) return false;
    const size_t second = line.find(' ', first + 1);
    if (second == std::string_view::npos || second == first + 1) return false;
    const std::string_view method = line.substr(0, first);
    const std::string_view target = line.substr(first + 1, second - first - 1);
    const std::string_view version = line.substr(second + 1);
    if (!std::all_of(method.begin(), method.end(), isToken)) return false;
    if (version.size() != 8 || version.substr(0, 7) != "HTTP/1." ||
        (version[7] != '0' && version[7] != '1'))
        return false;
    // The target is non-empty here, because second > first + 1.
    if (target.front() != '/' ||
        std::any_of(target.begin(), target.end(),
                    [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7f; }))
        return false;
    r.method = std::string(method);
    const size_t question = target.find('?');
    // With no '?', substr(0, npos) keeps the whole target: "/history.json?key=t35" gives path
    // "/history.json" and query "key=t35".
    r.path = std::string(target.substr(0, question));
    r.query = question == std::string_view::npos ? "" : std::string(target.substr(question + 1));
    return true;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::string percentDecoded(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Both hex digits must lie inside the string, so a bad escape like "%zz" or a trailing
        // "%4" is copied as it stands.
        if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 &&
            hexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i] == '+' ? ' ' : s[i];
        }
    }
    return out;
}

}  // namespace

HeadState readHead(std::string_view bytes, Request& request, int& status) {
    request = Request();
    // Only the bounded head is read: what comes past it decides nothing.
    bytes = bytes.substr(0, kMaxRequestBytes);
    // Line by line, each bounded, as far as the bytes go.
    size_t at = 0;
    bool first = true;
    for (;;) {
        const size_t end = bytes.find('\n', at);
        // A last line without its newline is measured too, so an endless line is refused before it
        // ends: 414 for the request line, 400 for a field.
        const size_t length = (end == std::string_view::npos ? bytes.size() : end) - at;
        if (length > kMaxLineBytes) {
            status = first ? 414 : 400;
            return HeadState::refused;
        }
        if (end == std::string_view::npos) break;
        std::string_view line = bytes.substr(at, length);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        at = end + 1;
        if (first) {
            first = false;
            if (!readRequestLine(line, request)) {
                status = 400;
                return HeadState::refused;
            }
            continue;
        }
        if (line.empty()) return HeadState::complete;
        const size_t colon = line.find(':');
        const std::string_view name = line.substr(0, colon == std::string_view::npos ? 0 : colon);
        // A field folded onto the next line, or no name: not HTTP/1.1.
        if (name.empty() || !std::all_of(name.begin(), name.end(), isToken)) {
            status = 400;
            return HeadState::refused;
        }
        // Every Host field is counted so the caller can refuse duplicates; `host` keeps the last
        // one, trimmed of spaces and tabs.
        if (sameName(name, "Host")) {
            ++request.hosts;
            request.host = std::string(trimmed(line.substr(colon + 1)));
        }
    }
    // The newlines ran out. A buffer already cut to the bound that still lacks the blank line can
    // never complete; a shorter one waits for more bytes.
    if (bytes.size() >= kMaxRequestBytes) {
        status = 431;
        return HeadState::refused;
    }
    return HeadState::incomplete;
}

std::string queryValue(std::string_view query, std::string_view name) {
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        const size_t equals = pair.find('=');
        // Names match after decoding, and the first match wins. A pair without '=' yields an empty
        // value. For example, "x=1&key=t35" with "key" skips "x=1" and returns "t35".
        if (percentDecoded(pair.substr(0, equals)) == name)
            return equals == std::string_view::npos ? "" : percentDecoded(pair.substr(equals + 1));
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return "";
}

}  // namespace tool::serve
