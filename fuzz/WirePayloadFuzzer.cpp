// Every payload decoder of messages the phone sends, on the same bytes; a JSON message that
// decodes must encode again.
#include "transport/wire/DisplayHello.hpp"
#include "transport/wire/KeyEvent.hpp"
#include "transport/wire/MacInfo.hpp"
#include "transport/wire/PointerEvent.hpp"
#include "transport/wire/RemoteSettings.hpp"
#include "transport/wire/SwipeGesture.hpp"
#include "transport/wire/TouchEvent.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const quarn::Bytes payload(data, data + size);
    if (auto hello = quarn::DisplayHello::decode(payload)) {
        if (!hello->encode()) std::abort();
    }
    if (auto settings = quarn::RemoteSettings::decode(payload)) {
        // Only a non-finite speed may refuse to encode, and JSON cannot carry one.
        if (!settings->encode()) std::abort();
    }
    if (auto info = quarn::MacInfo::decode(payload)) {
        if (!info->encode()) std::abort();
    }
    (void)quarn::TouchEvent::decode(payload);
    (void)quarn::KeyEvent::decode(payload);
    (void)quarn::PointerEvent::decode(payload);
    if (size > 0) (void)quarn::swipeGestureFromRaw(data[0]);
    return 0;
}
