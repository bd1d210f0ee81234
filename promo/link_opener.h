#pragma once

#include "platform/replaceable.h"

#include <string_view>

class Label;

// The chat badge and the two web-site buttons hand addresses to the desktop's "open" action and
// carry on at once; whether anything opened is not looked at.
namespace LinkOpener {

// Opens the chat link that the hidden label carries, as its caption reads at this moment.
void OpenChatLink(const Label& chatLink);

// Opens the maker's web page, then the portal page, the second whatever became of the first.
void OpenWebSites(std::string_view webPage, std::string_view portalPage);

// What hands an address on: the desktop's "open" action, unless a test's ScopedOverride records
// the addresses instead.
using AddressOpener = bool (*)(std::string_view address);
extern Replaceable<AddressOpener> addressOpener;

} // namespace LinkOpener
