// Colour names, system colours and their conversions.
#include <cstdlib>

#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Graphics.h"

namespace VclGraphicsColors {

// Pairs a colour constant with its identifier. The lookups below scan kColors from the top and
// stop at the first match, so if a value or name were listed twice, only the earlier entry would
// be found.
struct ColorName {
  TColor Value;
  const char* Name;
};

// Named colours in the framework's order: the 16 basic colours, the four
// extra ones, then the system colours, then clNone and clDefault.
const ColorName kColors[] = {
    {clBlack, "clBlack"},
    {clMaroon, "clMaroon"},
    {clGreen, "clGreen"},
    {clOlive, "clOlive"},
    {clNavy, "clNavy"},
    {clPurple, "clPurple"},
    {clTeal, "clTeal"},
    {clGray, "clGray"},
    {clSilver, "clSilver"},
    {clRed, "clRed"},
    {clLime, "clLime"},
    {clYellow, "clYellow"},
    {clBlue, "clBlue"},
    {clFuchsia, "clFuchsia"},
    {clAqua, "clAqua"},
    {clWhite, "clWhite"},
    {clMoneyGreen, "clMoneyGreen"},
    {clSkyBlue, "clSkyBlue"},
    {clCream, "clCream"},
    {clMedGray, "clMedGray"},
    {clActiveBorder, "clActiveBorder"},
    {clActiveCaption, "clActiveCaption"},
    {clAppWorkSpace, "clAppWorkSpace"},
    {clBackground, "clBackground"},
    {clBtnFace, "clBtnFace"},
    {clBtnHighlight, "clBtnHighlight"},
    {clBtnShadow, "clBtnShadow"},
    {clBtnText, "clBtnText"},
    {clCaptionText, "clCaptionText"},
    {clDefault, "clDefault"},
    {clGradientActiveCaption, "clGradientActiveCaption"},
    {clGradientInactiveCaption, "clGradientInactiveCaption"},
    {clGrayText, "clGrayText"},
    {clHighlight, "clHighlight"},
    {clHighlightText, "clHighlightText"},
    {clHotLight, "clHotLight"},
    {clInactiveBorder, "clInactiveBorder"},
    {clInactiveCaption, "clInactiveCaption"},
    {clInactiveCaptionText, "clInactiveCaptionText"},
    {clInfoBk, "clInfoBk"},
    {clInfoText, "clInfoText"},
    {clMenu, "clMenu"},
    {clMenuBar, "clMenuBar"},
    {clMenuHighlight, "clMenuHighlight"},
    {clMenuText, "clMenuText"},
    {clNone, "clNone"},
    {clScrollBar, "clScrollBar"},
    {cl3DDkShadow, "cl3DDkShadow"},
    {cl3DLight, "cl3DLight"},
    {clWindow, "clWindow"},
    {clWindowFrame, "clWindowFrame"},
    {clWindowText, "clWindowText"},
};

}  // namespace VclGraphicsColors

// A negative value marks a system colour: its low byte is the index given to GetSysColor, and the
// mask keeps just the 24 colour bits. Zero and positive values come back unchanged.
TColor ColorToRGB(TColor Color) {
  if (Color < 0) return static_cast<TColor>(GetSysColor(Color & 0xFF) & 0x00FFFFFFu);
  return Color;
}

// Needs an exact match of all 32 bits. Ident is written only on success, so a caller's default
// survives a false return.
bool ColorToIdent(int32_t Color, std::string& Ident) {
  for (const auto& c : VclGraphicsColors::kColors)
    if (c.Value == Color) {
      Ident = c.Name;
      return true;
    }
  return false;
}

// CompareText ignores case, so "CLRED" finds clRed. Color is left untouched when the name is
// unknown.
bool IdentToColor(const std::string& Ident, int32_t& Color) {
  for (const auto& c : VclGraphicsColors::kColors)
    if (CompareText(Ident, c.Name) == 0) {
      Color = c.Value;
      return true;
    }
  return false;
}

// Unnamed colours become "$" and eight hex digits, so 0x123456 gives "$00123456". The cast through
// uint32_t stops a negative value from being sign-extended to sixteen digits.
std::string ColorToString(TColor Color) {
  std::string s;
  if (ColorToIdent(Color, s)) return s;
  // Inserted rather than "$" + ...: g++ 12 warns falsely (-Wrestrict) on
  // that form at -O2 and above.
  std::string hex = IntToHex(static_cast<int64_t>(static_cast<uint32_t>(Color)), 8);
  hex.insert(hex.begin(), '$');
  return hex;
}

// Names are tried first; other text goes to StrToInt, which also decides what happens when it is
// not a number.
TColor StringToColor(const std::string& S) {
  int32_t c = 0;
  if (IdentToColor(S, c)) return c;
  return StrToInt(S);
}

// Calls Proc in table order. The string passed is a temporary built for that call, so Proc must
// copy it to keep it.
void GetColorValues(const std::function<void(const std::string&)>& Proc) {
  for (const auto& c : VclGraphicsColors::kColors) Proc(c.Name);
}
