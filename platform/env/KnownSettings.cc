#include "tarnalert/platform/env/KnownSettings.h"

#include "platform/env/NoDestructor.h"
#include "platform/env/Settings.h"
#include "tarnalert/platform/env/Env.h"

namespace tarnalert {

namespace {

std::string ClientName() { return Env::Current()->PhysicalMachineName(""); }

std::vector<KnownSetting> BuildTable() {
  return {
      {"SETTINGS_FILE", "unset: /etc/tarnalert/settings.conf, then the user's settings.conf",
       "the one settings file to read instead; only the environment can set it", false, nullptr},
      {"STATE_DIR",
       "$XDG_STATE_HOME/tarnalert, else $HOME/.local/state/tarnalert, else /tmp/tarnalert-<uid>",
       "the directory under which the other defaults live (<state> below)", false,
       detail::StateDirectory},
      {"CLIENT_NAME", "the host name",
       "the client name of the physical machine this process runs on", false, ClientName},
      {"JOB_RESULTS_DIR", "<state>/jobresults",
       "the client's job results directory, which holds the cached alert configuration", false,
       detail::DefaultJobResultsDirectory},
      {"LOG_FILE", "<state>/log/tarnalert.log", "the debug log; - writes to standard error", false,
       detail::LogFilePath},
      {"LOG_LEVEL", "1",
       "verbosity of the debug log, 0 to 1000: a debug line tagged with a higher level is not "
       "written; error lines are always written. A value that is not a whole number means the "
       "default",
       false, nullptr},
      {"CATALOG_DIR", "<state>/catalog",
       "per-locale catalogue files, <locale>.catalog (see docs/templates.md)", false,
       detail::CatalogDirectory},
      {"SPOOL_DIR", "<state>/spool",
       "alerts handed to the management server wait here for the forwarder (see docs/spool.md)",
       false, detail::SpoolDirectory},
      {"MAIL_URL", "unset: no mail is sent",
       "the mail transport of failover notifications: smtp://host[:port], smtps://host[:port] "
       "or file:///directory (see docs/delivery.md)",
       false, nullptr},
      {"MAIL_TLS", "required", "STARTTLS for smtp://: required, opportunistic or none", false,
       nullptr},
      {"MAIL_CA_FILE", "the system's CA store",
       "PEM file of the CA certificates that the mail server's certificate must chain to", false,
       nullptr},
      {"MAIL_USER", "unset: no login", "SMTP AUTH user name; needs TLS", false, nullptr},
      {"MAIL_PASSWORD_FILE", "unset",
       "file holding the SMTP password; must not be readable by group or others", false, nullptr},
      {"MAIL_FROM", "tarnalert@<client name>",
       "sender of a notification whose rule names no valid one; an address or Name <address>",
       false, nullptr},
      {"MAIL_CONNECT_TIMEOUT", "10", "seconds to connect, start TLS and log in", false, nullptr},
      {"MAIL_TIMEOUT", "60",
       "seconds for the whole delivery of one message, the closing QUIT included", false, nullptr},
      {"MAIL_GIVE_UP", "86400",
       "seconds after the first failed attempt when a deferred message is given up (moved to "
       "<state>/outbox/failed/)",
       false, nullptr},
      {"SERVER_URL", "unset",
       "the https:// URL the spool forwarder posts alerts to (see docs/spool.md)", false, nullptr},
      {"SERVER_CA_FILE", "the system's CA store",
       "PEM file of the CA certificates that the server's certificate must chain to", false,
       nullptr},
      {"SERVER_CERT", "unset: no client certificate",
       "PEM client certificate the forwarder shows the server; set together with the key", false,
       nullptr},
      {"SERVER_KEY", "unset",
       "PEM private key of the client certificate; must not be readable by group or others", false,
       nullptr},
      {"SERVER_TIMEOUT", "30", "seconds for one POST of the forwarder", false, nullptr},
      {"FORWARD_INTERVAL", "10", "seconds between the rounds of tarnalert spool forward --watch",
       false, nullptr},
      {"ALERTMANAGER_URLS", "unset",
       "base URLs (http:// or https://, separated by commas) of the Alertmanager instances the "
       "spool forwarder posts alerts to (see docs/alertmanager.md)",
       false, nullptr},
      {"ALERTMANAGER_CA_FILE", "the system's CA store",
       "PEM file of the CA certificates that an https:// Alertmanager's certificate must chain to",
       false, nullptr},
      {"ALERTMANAGER_TIMEOUT", "30", "seconds for one request to Alertmanager", false, nullptr},
      {"ALERTMANAGER_BATCH_SIZE", "64", "alerts per request to Alertmanager, 1 to 10000", false,
       nullptr},
      {"ALERTMANAGER_ENDS_AFTER", "3600",
       "seconds from an alert's start to its end in Alertmanager, 60 to 2592000", false, nullptr},
      {"STATUS_MAX_WAIT", "3600",
       "seconds an alert may wait in the spool, or a mail message in the outbox, before tarnalert "
       "status says it needs attention",
       false, nullptr},
  };
}

}  // namespace

const std::vector<KnownSetting>& KnownSettings() {
  static NoDestructor<std::vector<KnownSetting>> table(BuildTable());
  return *table;
}

const KnownSetting* FindKnownSetting(const std::string& name) {
  for (const KnownSetting& setting : KnownSettings()) {
    if (name == setting.name) return &setting;
  }
  return nullptr;
}

std::string MaskedValue(const KnownSetting& setting, const std::string& value) {
  if (setting.secret) return value.empty() ? value : "********";
  // scheme://user:password@host...: the password is the text between the
  // first ':' after "//" and the last '@' before the path.
  const size_t authority = value.find("://");
  if (authority == std::string::npos) return value;
  const size_t start = authority + 3;
  const size_t end = value.find_first_of("/?#", start);
  const size_t at = value.rfind('@', end == std::string::npos ? std::string::npos : end - 1);
  if (at == std::string::npos || at < start) return value;
  const size_t colon = value.find(':', start);
  if (colon == std::string::npos || colon > at) return value;
  return value.substr(0, colon + 1) + "****" + value.substr(at);
}

}  // namespace tarnalert
