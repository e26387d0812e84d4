// The settings file's reader on arbitrary text: the user or another version may have written it.
// Whatever it reads must be written back as a file it reads again to the same text, and the paired
// list stored in it must decode or fail cleanly.
#include "model/PairedPhone.hpp"
#include "platform/linux/DefaultsDocument.hpp"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using quarn::linux_desktop::DefaultsDocument;
    auto document = DefaultsDocument::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!document) return 0;
    const std::string written = document->text();
    auto again = DefaultsDocument::parse(written);
    if (!again || again->text() != written) std::abort();
    if (auto phones = document->value("pairedPhones")) {
        if (auto* list = std::get_if<quarn::Bytes>(&*phones)) (void)quarn::PairedPhone::decodeList(*list);
    }
    return 0;
}
