#include "promo/link_opener.h"

#include "platform/shell_open.h"
#include "toolkit/label.h"

namespace LinkOpener {

constinit Replaceable<AddressOpener> addressOpener{&shellOpen};

void OpenChatLink(const Label& chatLink) {
    // The caption goes out as it stands: the scheme's handler expects "Message" as written,
    // which parsing it as a URL would lowercase. An empty caption opens nothing.
    const QByteArray address = chatLink.caption().toUtf8();
    addressOpener.get()(std::string_view(address.constData(), std::size_t(address.size())));
}

void OpenWebSites(std::string_view webPage, std::string_view portalPage) {
    const AddressOpener open = addressOpener.get();
    open(webPage);
    open(portalPage);
}

} // namespace LinkOpener
