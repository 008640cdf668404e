// A request to `tickora serve` as it arrives: its head (request line and
// header fields; the server takes no body), read from the bytes received so
// far, with bounds on each line and on the whole. Nothing here touches a
// socket, so the server's loop and the fuzz target read requests alike.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tool::serve {

// A head larger than this is refused (431); a request line longer than
// kMaxLineBytes too (414), as is a header line (400).
constexpr size_t kMaxRequestBytes = 16384;
constexpr size_t kMaxLineBytes = 8192;

struct Request {
    std::string method;
    std::string path;   // the target up to '?', as sent (not decoded)
    std::string query;  // after '?'
    std::string host;   // the Host field's value
    unsigned hosts = 0; // Host fields sent (HTTP allows exactly one)
    bool head() const { return method == "HEAD"; }
};

enum class HeadState { incomplete, complete, refused };

// Reads the head from `bytes`, everything received so far. incomplete
// until its blank line has arrived (or a bound is passed); complete with
// `request` filled; refused with the status to answer in `status` (400,
// 414, 431).
HeadState readHead(std::string_view bytes, Request& request, int& status);

// The value of `name` in a query ("key=t35&x=1"), percent-decoded; empty
// when it is not there.
std::string queryValue(std::string_view query, std::string_view name);

}  // namespace tool::serve
