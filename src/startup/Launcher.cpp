#include "startup/Launcher.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "display/ChangeRes.h"
#include "platform/Error.h"
#include "platform/Messages.h"
#include "settings/LinkFile.h"
#include "settings/Registry.h"

namespace liaison {
namespace {

constexpr std::string_view kWarningText =
    "Votre résolution a été modifié depuis le dernier lancement de votre logiciel, Veuillez "
    "sauvegarder vos nouveaux paramètres";
constexpr std::string_view kWarningTitle = "Attention modification !!";
constexpr const char* kNotStarted = N_("The application was not started.");

// Reads a decimal number: blanks around it, a sign and a fraction with "."
// are accepted; anything else is not a number.
bool ParseDecimal(std::string_view text, double& value) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return false;
  const auto last = text.find_last_not_of(" \t");
  text = text.substr(first, last - first + 1);
  std::size_t i = 0;
  if (text[i] == '+' || text[i] == '-') ++i;
  std::size_t digits = 0;
  bool point = false;
  for (std::size_t j = i; j < text.size(); ++j) {
    if (text[j] >= '0' && text[j] <= '9') {
      ++digits;
    } else if (text[j] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  if (digits == 0 || digits > 300) return false;
  value = std::strtod(std::string(text).c_str(), nullptr);
  return true;
}

// A resolution string taken apart: the width stays text until a switch
// needs it (a record that is only forgotten is never converted).
struct Resolution {
  std::string width;
  float height = 0;
  std::int16_t bits = 0;
};

// The reports on one part of a resolution string.
struct PartReports {
  const char* not_a_number;  // {1}: the part's text
  const char* too_large;     // {1}: the part's text
};

constexpr PartReports kWidth{N_("the width \"{1}\" is not a number"), N_("the width is too large")};
constexpr PartReports kHeight{N_("the height \"{1}\" is not a number"),
                              N_("the height is too large")};
constexpr PartReports kDepth{N_("the colour depth \"{1}\" is not a number"),
                             N_("the colour depth {1} is out of range")};

class LinkValue {
 public:
  LinkValue(std::string_view value, const std::string& path) : value_(value), path_(path) {}

  [[noreturn]] void Fail(Error::Kind kind, const std::string& problem) const {
    throw Error(kind, Tr("RES_ORIGINE=\"{1}\" in {2} is not a display mode such as 800x600x16: "
                         "{3}. Correct or empty the value, then start the program again.",
                         {value_, path_, problem}));
  }

  float ToSingle(std::string_view text, const PartReports& reports) const {
    double value = 0;
    if (!ParseDecimal(text, value))
      Fail(Error::Kind::kTypeMismatch, Tr(reports.not_a_number, {text}));
    if (std::fabs(value) > std::numeric_limits<float>::max())
      Fail(Error::Kind::kOverflow, Tr(reports.too_large, {text}));
    return static_cast<float>(value);
  }

  std::int16_t ToInteger(std::string_view text, const PartReports& reports) const {
    double value = 0;
    if (!ParseDecimal(text, value))
      Fail(Error::Kind::kTypeMismatch, Tr(reports.not_a_number, {text}));
    const double rounded = std::nearbyint(value);
    if (rounded < -32768.0 || rounded > 32767.0)
      Fail(Error::Kind::kOverflow, Tr(reports.too_large, {text}));
    return static_cast<std::int16_t>(rounded);
  }

  Resolution TakeApart() const {
    std::string_view text = value_;
    const auto p1 = text.find('x');
    if (p1 == std::string_view::npos) Fail(Error::Kind::kInvalidArgument, Tr("it has no \"x\""));
    Resolution parts;
    parts.width.assign(text.substr(0, p1));
    const std::string_view rest = text.substr(p1 + 1);
    const auto p2 = rest.find('x');
    if (p2 == std::string_view::npos)
      Fail(Error::Kind::kInvalidArgument, Tr("it has only one \"x\""));
    parts.height = ToSingle(rest.substr(0, p2), kHeight);
    parts.bits = ToInteger(rest.substr(p2 + 1), kDepth);
    return parts;
  }

 private:
  std::string value_;
  std::string path_;
};

// Whether a number rounds into the signed 32-bit range, as the display
// record's sizes and the change notice's packed size must.
bool FitsIn32Bits(double value) {
  const double rounded = std::nearbyint(value);
  return rounded >= -2147483648.0 && rounded <= 2147483647.0;
}

// A recorded mode converted for the switch. Every part is converted and
// checked before the caller clears the record or touches the display, so
// that a value that is no display mode is reported with the record still in
// the file.
struct Target {
  float width = 0;
  float height = 0;
  std::int16_t bits = 0;
};

Target ForSwitch(const LinkValue& value, const Resolution& parts) {
  Target target{value.ToSingle(parts.width, kWidth), parts.height, parts.bits};
  if (!FitsIn32Bits(target.width)) value.Fail(Error::Kind::kOverflow, Tr(kWidth.too_large));
  if (!FitsIn32Bits(target.height)) value.Fail(Error::Kind::kOverflow, Tr(kHeight.too_large));
  // The notice of the change carries the width in its low 16 bits and the
  // height in its high 16 bits.
  if (!FitsIn32Bits(static_cast<double>(target.width) +
                    static_cast<double>(target.height) * 65536.0))
    value.Fail(Error::Kind::kOverflow, Tr("the size is too large for a display mode"));
  return target;
}

void ChangeTo(IDisplay& display, const Target& target, std::string_view consequence) {
  SwitchOrFail(display, target.width, target.height, target.bits, consequence);
}

std::string RecordKept(const std::string& path) {
  return Tr("RES_ORIGINE in {1} still holds that mode, so the next start tries again.", {path});
}

// A run whose work is to forget the record, and that cannot write it: every
// later start would find the record again and do nothing, so the user is
// told rather than left with a program that silently never starts.
[[noreturn]] void CannotForget(const std::string& path) {
  throw Error(Error::Kind::kFile,
              Tr("Cannot write the link file {1}: the mode recorded in RES_ORIGINE could not be "
                 "cleared, so every start would end here without starting the application. Let "
                 "the program's users write that file and its folder, or install the program in "
                 "a folder they may write to.",
                 {path}));
}

}  // namespace

void Launcher::Main() {
  IDisplay& display = platform_.display;
  INI_FILE ini = OpenLinkFile(platform_);
  const std::string path = ini.Path();

  state_.AppName = ini.Get_Key_Of_Section(kApplications, kApplicationName, "");
  {
    const std::int16_t width = GetCurWidth(display);
    const std::int16_t height = GetCurHeight(display);
    const std::int16_t bits = GetCurBitsPerPel(display);
    state_.ResAtStart = ResolutionString(width, height, bits);
  }
  const bool automatic = ini.Get_Key_Of_Section(kApplications, kAutoChangeRes, "") == kOk;
  std::string recorded = ini.Get_Key_Of_Section(kApplications, kResOrigine, "");

  const std::int16_t width = GetCurWidth(display);
  const std::int16_t height = GetCurHeight(display);
  if (width > 1024 && height > 768) {
    if (!recorded.empty()) {
      if (ini.Set_Key_Of_Section(kApplications, kResOrigine, "") == 0) CannotForget(path);
      EndProgram(platform_.program);
    }
    ini.Set_Key_Of_Section(kApplications, kResOrigine, state_.ResAtStart);
    Launch();
    EndProgram(platform_.program);
  }

  if (recorded.empty()) {  // nothing recorded: check, then start
    CheckRes();
    Launch();
    return;
  }

  const LinkValue value(recorded, path);
  if (!automatic) {  // put the recorded mode back
    // The record is forgotten only once its mode is back: a switch that
    // fails leaves it for the next start.
    ChangeTo(display, ForSwitch(value, value.TakeApart()), RecordKept(path));
    if (ini.Set_Key_Of_Section(kApplications, kResOrigine, "") == 0) CannotForget(path);
    return;
  }

  const Resolution parts = value.TakeApart();
  const std::string current =
      ResolutionString(GetCurWidth(display), GetCurHeight(display), GetCurBitsPerPel(display));
  recorded = ini.Get_Key_Of_Section(kApplications, kResOrigine, "");

  if (current == MinimumResolution(GetCurBitsPerPel(display))) {  // back to the recorded mode
    ChangeTo(display, ForSwitch(value, parts), RecordKept(path));
    return;
  }
  if (recorded == current) {  // at the recorded mode: switch to 1024x768
    const std::string minimum = MinimumResolution(GetCurBitsPerPel(display));
    const LinkValue minimum_value(minimum, path);
    ChangeTo(display, ForSwitch(minimum_value, minimum_value.TakeApart()), Tr(kNotStarted));
    Launch();
    return;
  }

  // The mode changed since the last launch: warn, forget, check again.
  platform_.message_box.Show(kWarningText, kWarningTitle, IMessageBox::kOkOnly);
  for (const std::string_view name : {kRegResOrigine, kRegResLogiciel, kRegAutoChangeRes}) {
    RegSaveString(platform_.registry, IRegistry::kLocalMachine, kMovelkaKey, name, "");
  }
  ini.Set_Key_Of_Section(kApplications, kResOrigine, "");
  CheckRes();
  Launch();
}

void Launcher::Launch() {
  INI_FILE ini = OpenLinkFile(platform_);
  state_.AppName = ini.Get_Key_Of_Section(kApplications, kApplicationName, "");
  std::string file = platform_.program.Folder();
  file.push_back(platform_.separator);
  file.append(state_.AppName);
  file.append(platform_.suffix);
  const std::string reason = platform_.process.Start(file, IProcess::kShowMinimized);
  if (reason.empty()) return;
  // A link file that is there but cannot be read gave an empty name: that,
  // not the application, is what the user has to mend.
  if (const std::string problem = platform_.profile.ReadProblem(ini.Path()); !problem.empty()) {
    throw Error(Error::Kind::kFile,
                Tr("Cannot read the link file {1}: {2}. The name of the application to start "
                   "(APPLICATION_NAME) comes from that file, so nothing was started.",
                   {ini.Path(), problem}));
  }
  throw Error(Error::Kind::kCannotStart,
              Tr("Cannot start the application \"{1}\": {2}. Check APPLICATION_NAME in {3}.",
                 {file, reason, ini.Path()}));
}

}  // namespace liaison
