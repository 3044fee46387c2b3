// The settings the library knows, in one table: name, default, what each is
// for and whether its value is a secret. docs/settings.md, `tarnalert
// settings` and the tool's manual page are written from this table, and the
// settings files accept only the names in it.
//
// The table is constant data, safe to read from any thread.
#ifndef TARNALERT_PLATFORM_ENV_KNOWNSETTINGS_H_
#define TARNALERT_PLATFORM_ENV_KNOWNSETTINGS_H_

#include <string>
#include <vector>

#include "tarnalert/platform/Export.h"

namespace tarnalert {

struct KnownSetting {
  const char* name;         // without the prefix: "MAIL_URL" is TARNALERT_MAIL_URL
  const char* defaultText;  // the default, for a person ("<state>" is STATE_DIR)
  const char* description;  // one sentence or two
  bool secret;              // the value is never shown
  // What the default works out to in this process, for the settings whose
  // default is computed (a directory under the state directory, the host
  // name); null when defaultText says it all.
  std::string (*resolveDefault)();

  // "TARNALERT_" + name.
  std::string variable() const { return std::string("TARNALERT_") + name; }
};

// Every setting, in the order the documentation lists them.
TARNALERT_EXPORT const std::vector<KnownSetting>& KnownSettings();
// The setting `name` (without the prefix); null when there is none.
TARNALERT_EXPORT const KnownSetting* FindKnownSetting(const std::string& name);

// `value` of `setting` as it may be shown: a secret's as "********" (empty
// stays empty), and the password of a URL ("scheme://user:password@host")
// as "****" whatever the setting.
TARNALERT_EXPORT std::string MaskedValue(const KnownSetting& setting, const std::string& value);

}  // namespace tarnalert

#endif  // TARNALERT_PLATFORM_ENV_KNOWNSETTINGS_H_
