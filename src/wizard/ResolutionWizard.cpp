#include "wizard/ResolutionWizard.h"

#include <cmath>
#include <string>

#include "display/ChangeRes.h"
#include "platform/Error.h"
#include "platform/Messages.h"
#include "settings/LinkFile.h"
#include "settings/Registry.h"
#include "wizard/Layout.h"

namespace liaison {
namespace {

constexpr std::string_view kSuivant = "Suivant >";
constexpr std::string_view kTerminer = "Terminer >|";
constexpr std::string_view kQuitter = "Ne pas changer ma résolution d'écran et quitter ";

constexpr int kPages[] = {frm::frmStep0, frm::frmStep1, frm::frmStep2, frm::frmStep3,
                          frm::frmStep4};

// Whole-number rounding of a window size in twips, a half to the even
// neighbour.
std::int32_t RoundTwips(double twips) {
  return static_cast<std::int32_t>(std::nearbyint(twips));
}

}  // namespace

frmChangeRes::frmChangeRes(Launcher& launcher)
    : launcher_(launcher), platform_(launcher.platform()) {}

frmChangeRes::~frmChangeRes() = default;

void frmChangeRes::Load() {
  window_ = platform_.toolkit.Create(FrmChangeResLayout(), *this);
  const std::string& app = launcher_.state().AppName;
  window_->SetText(frm::Label1, app + " nécessite une résolution d'écran minimale :");
  window_->SetText(frm::optnChoix2, std::string(kQuitter) + app);
  window_->SetText(frm::Label8, app +
                                    " va continuer à être exécuté et votre résolution ne sera pas "
                                    "modifiée. Pour ne plus voir apparaître cette fenêtre, cochez "
                                    "la case ci-dessous.");
  window_->SetText(frm::Label7,
                   "Votre résolution d'écran a été modifiée. L'ancienne résolution sera restaurée "
                   "lorsque vous quitterez ce programme. " +
                       app +
                       " peut changer la résolution d'écran de manière automatique. Pour cela, "
                       "cochez la case ci-dessous.");
  window_->SetText(frm::chkAuto,
                   "Je veux que la résolution de mon écran soit automatiquement modifiée aux "
                   "prochains démarrages de " +
                       app + ".");
  window_->SetZOrder(-1);
  AffStep();
  window_->ShowModal();
}

void frmChangeRes::Unload() {
  window_.reset();
}

void frmChangeRes::AffStep() {
  const RunState& run = launcher_.state();
  for (const int page : kPages) window_->SetVisible(page, false);
  window_->SetVisible(kPages[CurStep_], true);
  window_->SetVisible(frm::cmdPrec, CurStep_ != 0);
  LastStep_ = false;
  if (CurStep_ == 2 || CurStep_ == 3) {
    // The countdown's page and the page after the confirmation open with
    // the focus on no control: the key that brought the page up, or a
    // second press of it, must neither keep a mode that the user has not
    // seen yet nor finish before the offer of automatic changes was seen.
    // Tab goes on from the page itself: to its own controls first (VALIDER;
    // the check box), then to "Terminer >|".
    window_->SetFocus(kPages[CurStep_]);
  }

  switch (CurStep_) {
    case 0: {
      window_->SetText(frm::lblResMin, MinimumResolution(run.SavedBitsPerPel));
      window_->SetText(frm::lblResAct,
                       ResolutionString(run.SavedWidth, run.SavedHeight, run.SavedBitsPerPel));
      INI_FILE ini = OpenLinkFile(platform_);
      ini.Set_Key_Of_Section(kApplications, kResOrigine, window_->GetText(frm::lblResAct));
      const std::string app = ini.Get_Key_Of_Section(kApplications, kApplicationName, "");
      window_->SetText(frm::optnChoix2, std::string(kQuitter) + app);
      break;
    }
    case 1:
      window_->SetVisible(frm::lblEchec, ShowEchec_);
      break;
    case 2:
      EnterCountdown();
      break;
    default:
      LastStep_ = true;
      break;
  }
  window_->SetText(frm::cmdSuiv, LastStep_ ? kTerminer : kSuivant);
}

void frmChangeRes::CenterForm(std::int16_t width, std::int16_t height) {
  // 32-bit arithmetic: a 16-bit size in twips does not fit in 16 bits. The
  // screen's size in twips counts the window's own twips to the pixel (15 at
  // 96 dots per inch), so that the window's scaled size is centred.
  const double twips_per_pixel = window_->TwipsPerPixel();
  const auto screen_twips = [twips_per_pixel](std::int16_t pixels) {
    return static_cast<std::int32_t>(std::lround(pixels * twips_per_pixel));
  };
  const std::int32_t outer_width = RoundTwips(window_->OuterWidth());
  window_->SetLeft(screen_twips(width) / 2 - outer_width / 2);
  const std::int32_t outer_height = RoundTwips(window_->OuterHeight());
  window_->SetTop(screen_twips(height) / 2 - outer_height / 2);
}

void frmChangeRes::OnClick(int control) {
  switch (control) {
    case frm::cmdSuiv:
      cmdSuiv_Click();
      break;
    case frm::cmdPrec:
      cmdPrec_Click();
      break;
    case frm::cmdValider:
    case frm::Label6:
      cmdValider_Click();
      break;
    default:
      break;
  }
}

void frmChangeRes::OnTimer(int control) {
  if (control == frm::tmr1) tmr1_Timer();
}

void frmChangeRes::OnCloseRequest() {
  if (CurStep_ >= 3) {
    // The same as "Terminer >|".
    cmdSuiv_Click();
    return;
  }
  if (CurStep_ == 2) {
    // Never leave an unconfirmed mode behind.
    window_->SetTimerEnabled(frm::tmr1, false);
    launcher_.RestoreRes();
    launcher_.guardian().Settle();
  }
  Quit();
}

void frmChangeRes::Quit() {
  if (launcher_.state().ResTooSmall) {
    // The host window's unload puts the saved mode back and ends the program.
    window_->Hide();
    launcher_.Form1_Unload();
  }
  INI_FILE ini = OpenLinkFile(platform_);
  ini.Set_Key_Of_Section(kApplications, kResOrigine, "");
  window_->Hide();
  EndProgram(platform_.program);
}

void frmChangeRes::cmdSuiv_Click() {
  INI_FILE ini = OpenLinkFile(platform_);
  switch (CurStep_) {
    case 0:
      if (window_->IsChecked(frm::optnChoix0)) {
        CurStep_ = 1;
        AffStep();
      } else {
        Quit();
      }
      break;
    case 3:
      if (window_->IsChecked(frm::chkAuto)) {
        ini.Set_Key_Of_Section(kApplications, kAutoChangeRes, kOk);
        ini.Set_Key_Of_Section(kApplications, kResOrigine, launcher_.state().ResAtStart);
      }
      window_->Hide();
      break;
    case 4:
      if (window_->IsChecked(frm::chkPasAff)) {
        RegSaveString(platform_.registry, IRegistry::kLocalMachine, kMovelkaKey, kRegPasAff, kOk);
      }
      window_->Hide();
      break;
    default:
      ++CurStep_;
      AffStep();
      break;
  }
}

void frmChangeRes::cmdPrec_Click() {
  CurStep_ = (CurStep_ == 4) ? 1 : static_cast<std::int16_t>(CurStep_ - 1);
  AffStep();
}

void frmChangeRes::EnterCountdown() {
  const RunState& run = launcher_.state();
  IDisplay& display = platform_.display;
  window_->SetEnabled(frm::cmdSuiv, false);
  window_->SetEnabled(frm::cmdPrec, false);
  window_->SetProgress(frm::pb1, 0.0f);
  // Should the program end before the user settles the new mode, its
  // guardian puts the saved one back.
  launcher_.guardian().Watch(
      ResolutionString(run.SavedWidth, run.SavedHeight, run.SavedBitsPerPel));
  ChangeResult_ = ChangeRes(display, 1024.0f, 768.0f, run.SavedBitsPerPel);
  CenterForm(1024, 768);
  const std::int16_t width = GetCurWidth(display);
  const std::int32_t result = ChangeResult_;
  const std::int16_t height = GetCurHeight(display);
  if (!(width == 1024 && result == 0 && height == 768)) {
    // Not taken: the bar is one short of full, so the next tick fills it and
    // the one after puts the saved mode back.
    window_->SetProgress(frm::pb1, window_->GetProgressMax(frm::pb1) - 1.0f);
  }
  window_->SetTimerEnabled(frm::tmr1, true);
}

void frmChangeRes::tmr1_Timer() {
  EndIfRequested();
  const float maximum = window_->GetProgressMax(frm::pb1);
  const float value = window_->GetProgress(frm::pb1);
  if (maximum != value) {
    window_->SetProgress(frm::pb1, value + 1.0f);
    return;
  }
  window_->SetTimerEnabled(frm::tmr1, false);
  CountdownFailed();
}

void frmChangeRes::CountdownFailed() {
  const RunState& run = launcher_.state();
  ChangeRes(platform_.display, static_cast<float>(run.SavedWidth),
            static_cast<float>(run.SavedHeight), run.SavedBitsPerPel);
  launcher_.guardian().Settle();
  CenterForm(run.SavedWidth, run.SavedHeight);
  ShowEchec_ = true;
  CurStep_ = 1;
  window_->SetEnabled(frm::cmdPrec, true);
  window_->SetEnabled(frm::cmdSuiv, true);
  AffStep();
  // Enter tries again.
  window_->SetFocus(frm::cmdSuiv);
}

void frmChangeRes::EndIfRequested() {
  const std::string signal = launcher_.guardian().EndRequested();
  if (signal.empty()) return;
  window_->SetTimerEnabled(frm::tmr1, false);
  const RunState& run = launcher_.state();
  const std::string saved = ResolutionString(run.SavedWidth, run.SavedHeight, run.SavedBitsPerPel);
  const std::string problem = SwitchTo(platform_.display, static_cast<float>(run.SavedWidth),
                                       static_cast<float>(run.SavedHeight), run.SavedBitsPerPel);
  // A mode that could not be put back stays in the guardian's care.
  if (problem.empty()) launcher_.guardian().Settle();
  throw Error(Error::Kind::kEndRequested,
              problem.empty()
                  ? Tr("{1} ended the program during the countdown; the display mode {2} was put "
                       "back.",
                       {signal, saved})
                  : Tr("{1} ended the program during the countdown; the display mode {2} could "
                       "not be put back: {3}.",
                       {signal, saved, problem}));
}

void frmChangeRes::cmdValider_Click() {
  window_->SetTimerEnabled(frm::tmr1, false);
  EndIfRequested();
  // Only a mode that is in force is kept: something may have put another
  // one back during the countdown (or the switch did not take). The wizard
  // then goes the way of a countdown that ran out.
  IDisplay& display = platform_.display;
  const std::int16_t width = GetCurWidth(display);
  const std::int16_t height = GetCurHeight(display);
  if (!(width == 1024 && height == 768)) {
    CountdownFailed();
    return;
  }
  launcher_.guardian().Settle();
  CurStep_ = 3;
  window_->SetEnabled(frm::cmdSuiv, true);
  AffStep();
}

}  // namespace liaison
