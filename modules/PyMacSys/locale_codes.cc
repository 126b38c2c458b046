#include "modules/PyMacSys/locale_codes.h"

#include <cctype>
#include <cstdlib>

namespace macsys {
namespace {

constexpr char kPosixIdentifier[] = "en_US_POSIX";
constexpr size_t kMaxIdentifier = 64;

struct LocaleCode {
  const char* identifier;
  int lcid;
};

// From the published Windows language code identifier list.
constexpr LocaleCode kLocaleCodes[] = {
    {"ar_AE", 0x3801}, {"ar_EG", 0x0C01}, {"ar_SA", 0x0401}, {"bg_BG", 0x0402}, {"bn_IN", 0x0445},
    {"ca_ES", 0x0403}, {"cs_CZ", 0x0405}, {"da_DK", 0x0406}, {"de_AT", 0x0C07}, {"de_CH", 0x0807},
    {"de_DE", 0x0407}, {"de_LI", 0x1407}, {"de_LU", 0x1007}, {"el_GR", 0x0408}, {"en_AU", 0x0C09},
    {"en_CA", 0x1009}, {"en_GB", 0x0809}, {"en_IE", 0x1809}, {"en_IN", 0x4009}, {"en_NZ", 0x1409},
    {"en_SG", 0x4809}, {"en_US", 0x0409}, {"en_US_POSIX", 0x0409}, {"en_ZA", 0x1C09}, {"es_AR", 0x2C0A},
    {"es_CL", 0x340A}, {"es_CO", 0x240A}, {"es_ES", 0x0C0A}, {"es_MX", 0x080A}, {"es_US", 0x540A},
    {"et_EE", 0x0425}, {"eu_ES", 0x042D}, {"fa_IR", 0x0429}, {"fi_FI", 0x040B}, {"fil_PH", 0x0464},
    {"fr_BE", 0x080C}, {"fr_CA", 0x0C0C}, {"fr_CH", 0x100C}, {"fr_FR", 0x040C}, {"fr_LU", 0x140C},
    {"gl_ES", 0x0456}, {"he_IL", 0x040D}, {"hi_IN", 0x0439}, {"hr_HR", 0x041A}, {"hu_HU", 0x040E},
    {"id_ID", 0x0421}, {"is_IS", 0x040F}, {"it_CH", 0x0810}, {"it_IT", 0x0410}, {"ja_JP", 0x0411},
    {"ko_KR", 0x0412}, {"lt_LT", 0x0427}, {"lv_LV", 0x0426}, {"ms_MY", 0x043E}, {"nb_NO", 0x0414},
    {"nl_BE", 0x0813}, {"nl_NL", 0x0413}, {"nn_NO", 0x0814}, {"pl_PL", 0x0415}, {"pt_BR", 0x0416},
    {"pt_PT", 0x0816}, {"ro_RO", 0x0418}, {"ru_RU", 0x0419}, {"sk_SK", 0x041B}, {"sl_SI", 0x0424},
    {"sv_FI", 0x081D}, {"sv_SE", 0x041D}, {"ta_IN", 0x0449}, {"te_IN", 0x044A}, {"th_TH", 0x041E},
    {"tr_TR", 0x041F}, {"uk_UA", 0x0422}, {"ur_PK", 0x0420}, {"vi_VN", 0x042A}, {"zh_CN", 0x0804},
    {"zh_HK", 0x0C04}, {"zh_Hans_CN", 0x0804}, {"zh_Hant_HK", 0x0C04}, {"zh_Hant_TW", 0x0404},
    {"zh_MO", 0x1404}, {"zh_SG", 0x1004}, {"zh_TW", 0x0404},
};

// Language-only identifiers have the language's neutral code: the primary
// language part of its locales' codes.
constexpr int kPrimaryLanguageMask = 0x3FF;

const char* FirstSet(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return nullptr;
}

}  // namespace

std::string LocaleIdentifierFromEnvironment() {
  const char* value = FirstSet({"LC_ALL", "LC_MESSAGES", "LANG"});
  if (!value) return kPosixIdentifier;
  std::string id(value);
  id = id.substr(0, id.find_first_of(".@"));
  if (id.empty() || id == "C" || id == "POSIX" || id.size() > kMaxIdentifier) return kPosixIdentifier;
  for (char& c : id) {
    if (c == '-') c = '_';
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return kPosixIdentifier;
  }
  return id;
}

int WindowsLocaleCode(const std::string& identifier) {
  bool language_only = identifier.find('_') == std::string::npos;
  for (const LocaleCode& entry : kLocaleCodes) {
    if (identifier == entry.identifier) return entry.lcid;
    if (language_only && !identifier.empty() && std::string(entry.identifier).rfind(identifier + "_", 0) == 0) {
      return entry.lcid & kPrimaryLanguageMask;
    }
  }
  return 0;
}

}  // namespace macsys
