#pragma once

// The maker's servers the program talks to, in one place. The lab (scripts/run --lab) maps these
// host names to local stand-ins through scripts/lab.hosts: keep the two lists together.
namespace tallyra::endpoints {

// The web server: the version text of the update check and the download page.
inline constexpr const char* WebHost = "www.brindlecomb.com";
// The e-mail relay that sends reports for users without an SMTP server of their own.
inline constexpr const char* RelayHost = "relay.brindlecomb.com";
// The speed-test service ("/meta", "/__down", "/__up").
inline constexpr const char* SpeedTestHost = "speed.brindlecomb.com";
// The download of the IP-to-country database.
inline constexpr const char* GeoDataHost = "geo.brindlecomb.com";

// Full addresses (scripts/lab-services serves the same paths).
inline constexpr const char* VersionUrl = "https://www.brindlecomb.com/products/tallyra/version.txt";
inline constexpr const char* DownloadUrl = "https://www.brindlecomb.com/products/tallyra/?from=nver";
inline constexpr const char* RelayUrl = "https://relay.brindlecomb.com/v1/mail/send";
// The relay sends every message from this address.
inline constexpr const char* RelaySender = "no-reply@brindlecomb.com";

} // namespace tallyra::endpoints
