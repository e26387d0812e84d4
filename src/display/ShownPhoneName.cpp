#include "display/ShownPhoneName.hpp"

#include "base/L10n.hpp"
#include "model/PeerText.hpp"

namespace quarn {

std::string shownPhoneName(const DisplayHello& hello)
{
    if (std::optional<std::string> name = PeerText::visible(hello.name)) return *name;
    if (std::optional<std::string> model = PeerText::visible(hello.model)) return *model;
    return L10n::text("phone.unnamed");
}

}  // namespace quarn
