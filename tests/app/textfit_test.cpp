// Every text of every form fits its box in the font the program draws it
// with: labels are not cut and do not run under the control beside them,
// check boxes, radio buttons, buttons and group captions hold their text.
#include <sstream>

#include "platform/vcl/StdCtrls.h"
#include "tests/app/AppTestUtil.h"

using namespace apptest;

namespace textfit_test {

// The caption as drawn: "&x" underlines x, "&&" is one ampersand.
std::string Drawn(const std::string& Caption) {
  std::string r;
  for (size_t i = 0; i < Caption.size(); ++i) {
    if (Caption[i] == '&' && i + 1 < Caption.size()) ++i;
    r += Caption[i];
  }
  return r;
}

int32_t TextWidthIn(TFont* Font, const std::string& Text) {
  TBitmap b;
  b.SetSize(1, 1);
  b.Canvas()->Font()->Assign(Font);
  return b.Canvas()->TextWidth(Text);
}

bool Overlap(const TRect& a, const TRect& b) {
  return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

// Room a check box or radio button leaves its text: the box, its gap and a
// little air at the end.
constexpr int32_t kCheckRoom = 22;
// A button's text needs a margin on each side of its frame.
constexpr int32_t kButtonRoom = 8;
// A group box's caption starts past the frame's corner and leaves one too.
constexpr int32_t kGroupRoom = 18;

void Check(TWinControl* Parent, const std::string& Where, std::ostringstream& Faults) {
  for (int32_t i = 0; i < Parent->ControlCount(); ++i) {
    TControl* c = Parent->Controls(i);
    if (!c->Visible()) continue;
    const std::string where = Where + "." + c->Name();
    const TRect box = c->BoundsRect();
    if (auto* label = dynamic_cast<TCustomLabel*>(c)) {
      const std::string text = Drawn(label->Caption());
      if (!label->WordWrap() && !text.empty()) {
        const int32_t need = label->TextSize().cx;
        if (need > box.Width())
          Faults << where << " \"" << text << "\" needs " << need << " px, has " << box.Width() << "\n";
        // The text as drawn (from the left, or aligned in its box) must not
        // run under a control beside it.
        TRect ink = box;
        if (label->Alignment() == taRightJustify) ink.Left = box.Right - need;
        else if (label->Alignment() == taCenter) ink.Left = box.Left + (box.Width() - need) / 2;
        ink.Right = ink.Left + need;
        for (int32_t j = 0; j < Parent->ControlCount(); ++j) {
          TControl* other = Parent->Controls(j);
          if (other == c || !other->Visible() || dynamic_cast<TCustomLabel*>(other)) continue;
          if (Overlap(ink, other->BoundsRect()))
            Faults << where << " \"" << text << "\" (" << need << " px) runs under " << other->Name() << "\n";
        }
      }
    } else if (dynamic_cast<TCustomCheckBox*>(c) || dynamic_cast<TRadioButton*>(c)) {
      const std::string text = Drawn(c->Caption());
      const int32_t need = TextWidthIn(c->Font(), text) + kCheckRoom;
      if (!text.empty() && need > box.Width())
        Faults << where << " \"" << text << "\" needs " << need << " px, has " << box.Width() << "\n";
    } else if (dynamic_cast<TButton*>(c)) {
      const std::string text = Drawn(c->Caption());
      const int32_t need = TextWidthIn(c->Font(), text) + 2 * kButtonRoom;
      if (!text.empty() && need > box.Width())
        Faults << where << " \"" << text << "\" needs " << need << " px, has " << box.Width() << "\n";
    } else if (dynamic_cast<TGroupBox*>(c)) {
      const std::string text = Drawn(c->Caption());
      const int32_t need = TextWidthIn(c->Font(), text) + kGroupRoom;
      if (!text.empty() && need > box.Width())
        Faults << where << " \"" << text << "\" needs " << need << " px, has " << box.Width() << "\n";
    }
    if (auto* w = dynamic_cast<TWinControl*>(c)) Check(w, where, Faults);
  }
}

class TextFit : public AppTest {};

TEST_F(TextFit, EveryTextOfEveryFormFitsItsBox) {
  std::ostringstream faults;
  ASSERT_GT(Screen->FormCount(), 30);
  for (int32_t i = 0; i < Screen->FormCount(); ++i) {
    TCustomForm* form = Screen->Forms(i);
    Check(form, form->Name(), faults);
  }
  EXPECT_EQ(faults.str(), "");
}

}  // namespace textfit_test
