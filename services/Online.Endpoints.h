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

} // namespace tallyra::endpoints
