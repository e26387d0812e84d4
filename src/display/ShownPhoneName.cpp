/*
 * Chooses the text a phone is shown by, falling from name to model to localised words; the hello's
 * overload goes through the same chain.
 */
#include "display/ShownPhoneName.hpp"

#include "base/L10n.hpp"
#include "model/PeerText.hpp"

namespace quarn {

std::string shownPhoneName(const std::string& name, const std::string& model)
{
    if (std::optional<std::string> shown = PeerText::visible(name)) return *shown;
    if (std::optional<std::string> shown = PeerText::visible(model)) return *shown;
    return L10n::text("phone.unnamed");
}

std::string shownPhoneName(const DisplayHello& hello)
{
    return shownPhoneName(hello.name, hello.model);
}

}  // namespace quarn
