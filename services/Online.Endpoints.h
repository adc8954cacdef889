#pragma once

#include <cstdint>

// The maker's servers the program talks to, in one place. The lab (scripts/run --lab) maps these
// host names to local stand-ins through scripts/lab.hosts: keep the two lists together.
namespace tallyra::endpoints {

// The web server: the version text of the update check and the download page.
inline constexpr const char* WebHost = "www.brindlecomb.com";
// The e-mail relay that sends reports for users without an SMTP server of their own.
inline constexpr const char* RelayHost = "relay.brindlecomb.com";
// The speed-test service ("/meta", "/__down", "/__up"), and the base address of its requests.
inline constexpr const char* SpeedTestHost = "speed.brindlecomb.com";
inline constexpr const char* SpeedTestBaseUrl = "https://speed.brindlecomb.com/";
// The public IPv4 address the speed test pings, its bytes in network order; a public resolver
// answers pings from anywhere. Tests ping loopback instead.
inline constexpr uint8_t SpeedTestPingAddress[4] = {9, 9, 9, 9};
// The download of the IP-to-country database.
inline constexpr const char* GeoDataHost = "geo.brindlecomb.com";

// Full addresses (scripts/lab-services serves the same paths).
inline constexpr const char* VersionUrl = "https://www.brindlecomb.com/products/tallyra/version.txt";
inline constexpr const char* DownloadUrl = "https://www.brindlecomb.com/products/tallyra/?from=nver";
// The maker's web site and support page, linked from the about box.
inline constexpr const char* WebsiteUrl = "https://www.brindlecomb.com/";
inline constexpr const char* SupportUrl = "https://www.brindlecomb.com/support/";
inline constexpr const char* RelayUrl = "https://relay.brindlecomb.com/v1/mail/send";
inline constexpr const char* GeoDataUrl = "https://geo.brindlecomb.com/download/support/geolite2.mmdb";
// The relay sends every message from this address.
inline constexpr const char* RelaySender = "no-reply@brindlecomb.com";

} // namespace tallyra::endpoints
