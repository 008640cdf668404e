# What each profile compiles besides the code all profiles share: the reader
# versions that differ by profile live in files of their own.
set(TICKORA_COMMON_SOURCES
    src/core/walk.cpp
    src/frame/console.cpp
    src/frame/frame_exports.cpp
    src/frame/trace_file.cpp
    src/frame/trace_records.cpp
    src/platform/text_file.cpp
    src/mbp/process_mbp.cpp
    src/mbp/row_reader.cpp
    src/mbp/get_ltp.cpp
    src/mbp/get_iv_analysis.cpp
    src/mbp/buy_sell.cpp
    src/ticker/ticker_tables.cpp
    src/ticker/get_ticker_and_market.cpp
    src/ticker/write_ticker_and_market.cpp
    src/survey/code_lists.cpp
    src/frame/log_stream.cpp
    src/net/receivers.cpp
    src/net/recv_and_process.cpp
    src/net/test_packet.cpp
    src/decode/decode.cpp
)
if(NOT WIN32)
    list(APPEND TICKORA_COMMON_SOURCES src/platform/posix/socket.cpp)
endif()

# Compiled for every profile, with its TICKORA_PROFILE_<name> definition.
set(TICKORA_EVERY_PROFILE_SOURCES src/profiles/recv_and_process_export.cpp
    src/profiles/log_at_load.cpp)

# Current versions of the depth and buy/sell readers.
set(TICKORA_MBP_CURRENT
    src/mbp/get_mbp.cpp
    src/mbp/get_buy_sell.cpp
)

# Current and older versions of the ticker-table readers.
set(TICKORA_TICKER_CURRENT src/ticker/get_ticker_new.cpp)
set(TICKORA_TICKER_OLDER src/ticker/get_ticker_new_older.cpp)

set(TICKORA_PROFILE_SOURCES_full ${TICKORA_MBP_CURRENT} ${TICKORA_TICKER_CURRENT}
    src/survey/spot_prices.cpp)
set(TICKORA_PROFILE_SOURCES_capture ${TICKORA_MBP_CURRENT} ${TICKORA_TICKER_CURRENT}
    src/survey/capture.cpp)
set(TICKORA_PROFILE_SOURCES_capture-stub ${TICKORA_MBP_CURRENT} ${TICKORA_TICKER_CURRENT}
    src/survey/capture_stub.cpp)
set(TICKORA_PROFILE_SOURCES_ticker-lite ${TICKORA_MBP_CURRENT} ${TICKORA_TICKER_OLDER})
set(TICKORA_PROFILE_SOURCES_mbp-only
    src/mbp/get_mbp_older.cpp
    src/mbp/get_buy_sell_older.cpp
)
set(TICKORA_PROFILE_SOURCES_minimal
    src/mbp/get_buy_sell_older.cpp
)
