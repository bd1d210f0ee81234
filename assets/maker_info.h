#pragma once

// The maker's addresses and numbers, in one place. The domains are reserved example domains.
namespace maker {

// The maker's web page: http, the site, no path and no query.
inline constexpr char kWebPage[] = "http://www.minglan-audio.example";
// The portal start page with the maker's referral tag as the whole query.
inline constexpr char kPortalPage[] = "https://www.portal.example/?minglan2013";
// The maker's instant-messaging number: the chat link and the contact text end with it.
inline constexpr char kChatNumber[] = "800012345";
// The chat link that the hidden label carries: the client's scheme, command, root path, Uin.
inline constexpr char kChatLink[] = "tencent://Message/?Uin=800012345";

} // namespace maker
