/*
 * Holds the fixed layouts of two windows as constant tables, with every size in twips. Each row
 * names a control, and its container field gives the row of the control that encloses it, or -1
 * for the window itself. The methods answer geometry and focus questions from those rows alone.
 * RoomFor finds how far a control may grow before it meets a sibling or its container's edge, and
 * GrownLabel converts that room to pixels to bound a label's needed size. TabOrder and NextFocus
 * walk the focusable controls by tab index and wrap around.
 */
#include "wizard/Layout.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>

namespace liaison {
namespace {

constexpr FontLayout kWindowFont{"Arial", 9.75, false, false};
constexpr FontLayout kResolutionFont{"Arial", 12.0, true, false};
constexpr FontLayout kFailureFont{"Arial", 9.75, false, true};
constexpr Colour kPureRed{255, 0, 0};

// One-letter aliases of the control kinds keep each table row on one line.
constexpr ControlKind F = ControlKind::kFrame;
constexpr ControlKind L = ControlKind::kLabel;
constexpr ControlKind O = ControlKind::kOption;
constexpr ControlKind C = ControlKind::kCheck;
constexpr ControlKind B = ControlKind::kButton;
constexpr ControlKind X = ControlKind::kBox;
constexpr ControlKind P = ControlKind::kProgress;
constexpr ControlKind T = ControlKind::kTimer;
constexpr Align kL = Align::kLeft;
constexpr Align kC = Align::kCenter;

// clang-format off
constexpr std::array<ControlLayout, frm::kCount> kWizardControls{{
  // kind name        idx container         left  top   width height text  font colour align tab visible border value max interval
  {F, "frmStep",      0, -1,               240,  120,  4935, 3615, "", nullptr, nullptr, kL,  0, true,  false, 0, 0, 0},
  {F, "frmStep",      1, -1,               120,  120,  4935, 3615, "", nullptr, nullptr, kL, 11, true,  false, 0, 0, 0},
  {F, "frmStep",      2, -1,               120,  120,  4935, 3615, "", nullptr, nullptr, kL, 13, true,  false, 0, 0, 0},
  {F, "frmStep",      3, -1,               120,  120,  4935, 3615, "", nullptr, nullptr, kL, 19, false, false, 0, 0, 0},
  {F, "frmStep",      4, -1,               120,    0,  4935, 3615, "", nullptr, nullptr, kL, 22, true,  false, 0, 0, 0},
  // Page 0: the choice.
  {L, "Label1",      -1, frm::frmStep0,    120,  120,  4695,  495, "", nullptr, nullptr, kL,  1, true, false, 0, 0, 0},
  {L, "lblResMin",   -1, frm::frmStep0,    135,  720,  4725,  285, "1024x768x32", &kResolutionFont, nullptr, kC, 2, true, false, 0, 0, 0},
  {L, "Label2",      -1, frm::frmStep0,    120, 1080,  3495,  255, "Votre résolution d'écran actuelle est de :", nullptr, nullptr, kL, 3, true, false, 0, 0, 0},
  {L, "lblResAct",   -1, frm::frmStep0,    135, 1440,  4725,  285, "1024x768x32", &kResolutionFont, nullptr, kC, 4, true, false, 0, 0, 0},
  {L, "Label3",      -1, frm::frmStep0,    120, 1920,  3255,  255, "Que voulez-vous faire ?", nullptr, nullptr, kL, 5, true, false, 0, 0, 0},
  {O, "optnChoix",    0, frm::frmStep0,    240, 2280,  4695,  255, "Changer ma résolution d'écran", nullptr, nullptr, kL, 6, true, false, 1, 0, 0},
  {O, "optnChoix",    2, frm::frmStep0,    240, 2640,  4455,  495, "", nullptr, nullptr, kL, 7, true, false, 0, 0, 0},
  // Page 1: before the change.
  {L, "Label4",      -1, frm::frmStep1,    120,  120,  4695,  975,
   "Votre résolution d'écran va être modifiée lorsque vous cliquerez sur Suivant. Vous aurez alors "
   "25 secondes pour confirmer le changement. Passé ce délai, le résolution d'écran sera restaurée "
   "à sa valeur actuelle.", nullptr, nullptr, kL, 12, true, false, 0, 0, 0},
  {L, "lblEchec",    -1, frm::frmStep1,    120, 1680,  4695, 1455,
   "La dernière tentative de changement de résolution d'écran a échoué ou vous ne l'avez pas "
   "validée. Pour essayer à nouveau de changer votre résolutin d'écran, cliquez sur Suivant. Vous "
   "pouvez aussi cliquer sur Précédent pour choisir une autre option du menu principal.",
   &kFailureFont, &kPureRed, kL, 17, false, false, 0, 0, 0},
  // Page 2: the confirmation countdown.
  {L, "Label5",      -1, frm::frmStep2,    120,  120,  4695, 1215,
   "Votre résolution d'écran a été modifiée. Pour maintenir cette résolution, veuillez cliquer sur "
   "VALIDER avant que la barre ci-dessous ne soit remplie. Dans le cas contraire, votre écran "
   "retrouvera sa résolution précédente.", nullptr, nullptr, kL, 15, true, false, 0, 0, 0},
  {X, "cmdValider",  -1, frm::frmStep2,   1590, 2280,  1815,  495, "", nullptr, nullptr, kL, 16, true, false, 0, 0, 0},
  {L, "Label6",      -1, frm::cmdValider,  480,  120,   825,  240, "VALIDER", nullptr, nullptr, kL, 18, true, false, 0, 0, 0},
  {P, "pb1",         -1, frm::frmStep2,    150, 3120,  4695,  495, "", nullptr, nullptr, kL, 14, true, false, 0, 250, 0},
  {T, "tmr1",        -1, frm::frmStep2,      0,    0,     0,    0, "", nullptr, nullptr, kL, -1, false, false, 0, 0, 100},
  // Page 3: after the confirmation.
  {L, "Label7",      -1, frm::frmStep3,    120,  120,  4695, 1215, "", nullptr, nullptr, kL, 20, true, false, 0, 0, 0},
  {C, "chkAuto",     -1, frm::frmStep3,    240, 1800,  4575,  735, "", nullptr, nullptr, kL, 21, true, false, 0, 0, 0},
  // Page 4: no change.
  {L, "Label8",      -1, frm::frmStep4,    120,  120,  4695,  735, "", nullptr, nullptr, kL, 24, true, false, 0, 0, 0},
  {C, "chkPasAff",   -1, frm::frmStep4,    240, 2040,  4695,  735,
   "Lorsqu'il n'est pas nécessaire de changer ma résolution d'écran, je ne veux pas que cette "
   "fenêtre s'affiche.", nullptr, nullptr, kL, 23, true, false, 0, 0, 0},
  // Below the pages.
  {X, "Picture1",    -1, -1,               120, 3720,  4935,   55, "", nullptr, nullptr, kL, 10, true, false, 0, 0, 0},
  {B, "cmdPrec",     -1, -1,               810, 3960,  1455,  375, "< Précédent", nullptr, nullptr, kL, 9, true, false, 0, 0, 0},
  {B, "cmdSuiv",     -1, -1,              2730, 3960,  1455,  375, "Suivant >", nullptr, nullptr, kL, 8, true, false, 0, 0, 0},
}};

// The host window holds a single bordered frame.
constexpr std::array<ControlLayout, form1::kCount> kForm1Controls{{
  {F, "Frame1",      -1, -1,               120,  120,  3615, 1695, "Frame1", nullptr, nullptr, kL, 0, true, true, 0, 0, 0},
}};
// clang-format on

constexpr WindowLayout kWizard{
    "frmChangeRes",
    "Réglage de la résolution d'écran",
    5295,
    4380,
    BorderStyle::kFixedSingle,
    45,
    330,
    true,
    true,
    &kWindowFont,
    kWizardControls,
};

constexpr WindowLayout kForm1{
    "Form1", "Form1", 3915,  1965,         BorderStyle::kSizable, 60,
    345,     false,   false, &kWindowFont, kForm1Controls,
};

}  // namespace

// Linear search by name and array index: ("frmStep", 2) gives row 2, ("Label1", -1) gives row 5,
// and no match gives -1.
int WindowLayout::Find(std::string_view control_name, int index) const {
  for (std::size_t row = 0; row < controls.size(); ++row) {
    if (controls[row].name == control_name && controls[row].index == index) {
      return static_cast<int>(row);
    }
  }
  return -1;
}

// The room starts as the window's client area, or as the container's size; a box container also
// loses 2 * kBoxEdge for its edges.
Room WindowLayout::RoomFor(int row) const {
  const ControlLayout& control = controls[static_cast<std::size_t>(row)];
  int right = client_width;
  int bottom = client_height;
  if (control.container >= 0) {
    const ControlLayout& container = controls[static_cast<std::size_t>(control.container)];
    const int edge = container.kind == ControlKind::kBox ? 2 * kBoxEdge : 0;
    right = container.width - edge;
    bottom = container.height - edge;
  }
  const int control_right = control.left + control.width;
  const int control_bottom = control.top + control.height;
  // Only siblings in the same container count, and timers never limit room.
  for (std::size_t other = 0; other < controls.size(); ++other) {
    const ControlLayout& sibling = controls[other];
    if (static_cast<int>(other) == row || sibling.container != control.container ||
        sibling.kind == ControlKind::kTimer) {
      continue;
    }
    // A sibling overlapping the control's rows and lying wholly to its right caps the width, and
    // likewise for height below. For Label2 (left 120, top 1080, width 3495, height 255) nothing
    // lies to its right, so the frame's 4935 stands, while lblResAct at top 1440 caps the bottom;
    // the room is {4815, 360}.
    const bool beside = sibling.top < control_bottom && sibling.top + sibling.height > control.top;
    const bool above_below =
        sibling.left < control_right && sibling.left + sibling.width > control.left;
    if (beside && sibling.left >= control_right) right = std::min(right, sibling.left);
    if (above_below && sibling.top >= control_bottom) bottom = std::min(bottom, sibling.top);
  }
  // The max keeps at least the control's own size even when a sibling overlaps it.
  return {std::max(right - control.left, control.width),
          std::max(bottom - control.top, control.height)};
}

// There are 1440 twips to an inch, rounded to the nearest pixel: 4935 twips at 96 dpi gives 329.
int TwipsToPixels(double twips, int dots_per_inch) {
  return static_cast<int>(std::lround(twips * dots_per_inch / 1440.0));
}

PixelSize WindowLayout::GrownLabel(int row, PixelSize need, int dots_per_inch) const {
  const ControlLayout& label = controls[static_cast<std::size_t>(row)];
  const auto pixels = [dots_per_inch](int twips) { return TwipsToPixels(twips, dots_per_inch); };
  const int width = pixels(label.width);
  const int height = pixels(label.height);
  const Room room = RoomFor(row);
  // The room is measured as the difference of the rounded edges, so it ends on the same pixel
  // where the neighbour's rounded edge starts. For Label2 at 96 dpi this gives 329 - 8 = 321 by 96
  // - 72 = 24.
  const int room_width = pixels(label.left + room.width) - pixels(label.left);
  const int room_height = pixels(label.top + room.height) - pixels(label.top);
  // A need below the table size gives the table size, and one above the room gives the room. The
  // max keeps the clamp's bounds ordered when the room is smaller than the label; a need of {300,
  // 40} for Label2 at 96 dpi becomes {300, 24}.
  return {std::clamp(need.width, width, std::max(width, room_width)),
          std::clamp(need.height, height, std::max(height, room_height))};
}

bool WindowLayout::HoldsControls(int row) const {
  return std::any_of(controls.begin(), controls.end(),
                     [row](const ControlLayout& other) { return other.container == row; });
}

// Timers are left out; the stable sort keeps table order among equal tab indices, and -1 lists the
// window's own controls.
std::vector<int> WindowLayout::ControlsIn(int container) const {
  std::vector<int> rows;
  for (std::size_t row = 0; row < controls.size(); ++row) {
    if (controls[row].container == container && controls[row].kind != ControlKind::kTimer) {
      rows.push_back(static_cast<int>(row));
    }
  }
  std::stable_sort(rows.begin(), rows.end(), [this](int a, int b) {
    return controls[static_cast<std::size_t>(a)].tab_index <
           controls[static_cast<std::size_t>(b)].tab_index;
  });
  return rows;
}

// A box takes the focus only while it holds controls, so cmdValider, which holds Label6, can take
// it and Picture1 cannot.
bool WindowLayout::TakesFocus(int row) const {
  switch (controls[static_cast<std::size_t>(row)].kind) {
    case ControlKind::kOption:
    case ControlKind::kCheck:
    case ControlKind::kButton:
      return true;
    case ControlKind::kBox:
      return HoldsControls(row);
    default:
      return false;
  }
}

// Covers every page at once; can_take in NextFocus filters out the controls that cannot take the
// focus now.
std::vector<int> WindowLayout::TabOrder() const {
  std::vector<int> rows;
  for (std::size_t row = 0; row < controls.size(); ++row) {
    if (TakesFocus(static_cast<int>(row))) rows.push_back(static_cast<int>(row));
  }
  std::stable_sort(rows.begin(), rows.end(), [this](int a, int b) {
    return controls[static_cast<std::size_t>(a)].tab_index <
           controls[static_cast<std::size_t>(b)].tab_index;
  });
  return rows;
}

int WindowLayout::NextFocus(int from, const std::function<bool(int)>& can_take,
                            bool backwards) const {
  std::vector<int> order = TabOrder();
  if (backwards) std::reverse(order.begin(), order.end());
  // The controls after `from` in the direction of travel, then round from
  // the start up to `from` itself. A control that does not take the focus
  // itself (a label, a page) counts by its tab index and row.
  auto after = order.begin();
  // With no current focus the search starts from the first control in the order.
  if (from != kNoFocus) {
    const auto place = [this](int row) {
      return std::make_tuple(controls[static_cast<std::size_t>(row)].tab_index, row);
    };
    after = std::find_if(order.begin(), order.end(), [&](int row) {
      // Positions compare as (tab_index, row) pairs, so a focus on a label still has a place;
      // forwards from Label3 (tab 5) reaches optnChoix 0 (tab 6).
      return backwards ? place(row) < place(from) : place(row) > place(from);
    });
  }
  // After the rotation a focusable `from` sits last, so it is chosen again only when no other
  // control can take the focus.
  std::rotate(order.begin(), after, order.end());
  const auto next = std::find_if(order.begin(), order.end(), can_take);
  // kNoFocus when no control in the order passes can_take.
  return next != order.end() ? *next : kNoFocus;
}

// Both accessors return references to constant tables that last as long as the program.
const WindowLayout& FrmChangeResLayout() {
  return kWizard;
}
const WindowLayout& Form1Layout() {
  return kForm1;
}

}  // namespace liaison
