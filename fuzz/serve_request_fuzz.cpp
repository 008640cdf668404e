// tickora serve's request handling on any bytes: the head read as it
// arrives (in two parts and whole, which must agree), the answer chosen
// and its head written, over a small market.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "serve/serve_market.h"
#include "serve/serve_request.h"
#include "serve/serve_site.h"

using namespace tool::serve;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

const Market& market() {
    static Market m(4);
    static const bool filled = [] {
        Market::Writer w(m);
        for (int32_t token : {35001, 35002, 35003}) {
            tkd_mbp r{};
            r.token = token;
            r.ltp = 124450 + token;
            r.volume = token;
            r.time_us = 1700000000000000 + token;
            w.mbp(r);
        }
        tkd_spot s{};
        std::strcpy(s.name, "ALPHA INDEX");
        s.price = 512;
        w.spot(s);
        std::strcpy(s.name, "BETA INDEX");  // past the limit of 4
        w.spot(s);
        return true;
    }();
    (void)filled;
    return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Site site("127.0.0.1", market(), StatusExtra{});
    site.setPort(8080);
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    Request whole;
    int wholeStatus = 0;
    const HeadState state = readHead(bytes, whole, wholeStatus);
    // A decision taken on the first part stands when the rest arrives.
    Request part;
    int partStatus = 0;
    const HeadState early = readHead(bytes.substr(0, size / 2), part, partStatus);
    if (early == HeadState::complete) check(state == early && part.path == whole.path);
    if (early == HeadState::refused) check(state == early && partStatus == wholeStatus);
    if (state == HeadState::incomplete) return 0;

    const Reply reply = state == HeadState::refused ? Site::refusal(wholeStatus, "refused")
                                                    : site.answer(whole);
    const std::string head = Site::head(reply);
    check(head.compare(0, 9, "HTTP/1.1 ") == 0);
    check(head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0);
    // The head is one line per field: nothing from the request breaks it.
    check(head.find("\r\n\r\n") == head.size() - 4);
    if (!reply.events)
        check(head.find("Content-Length: " + std::to_string(reply.body.size()) + "\r\n") !=
              std::string::npos);
    check(reply.status == 200 || !reply.body.empty());
    if (state == HeadState::complete) (void)queryValue(whole.query, "key");
    return 0;
}
