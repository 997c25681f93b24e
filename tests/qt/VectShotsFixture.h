#pragma once
// A shown vector view over a photograph-like picture, driven with the mouse
// through the window layer's input and grabbed as shown.
#include <QImage>
#include <QWidget>
#include <string>

#include "imagelib/vect/ievect.h"
#include "platform/qt/QtBackend.h"
#include "platform/vcl/Forms.h"
#include "platform/winapi/WinUser.h"
#include "tests/qt/QtFixture.h"
#include "tests/support/TestImage.h"

namespace qt_test {

class VectShotsFixture : public ImagelibQtFixture {
 protected:
  static constexpr int kViewX = 10, kViewY = 10, kViewW = 600, kViewH = 400;
  void SetUp() override {
    ImagelibQtFixture::SetUp();
    if (HasFatalFailure()) return;
    Application->CreateForm(form);
    form->SetBorderStyle(bsNone);
    form->SetBounds(0, 0, kViewX + kViewW + 10, kViewY + kViewH + 10);
    form->Show();
    v = new TPictorVect(form);
    v->SetBorderStyle(bsNone);
    v->SetBounds(kViewX, kViewY, kViewW, kViewH);
    v->SetParent(form);
    // A photograph-like picture: a sky over green ground.
    TIEBitmap* b = v->GetIEBitmap();
    b->Allocate(kViewW, kViewH, ie24RGB);
    for (int y = 0; y < kViewH; ++y)
      for (int x = 0; x < kViewW; ++x)
        b->SetPixel24(x, y, y < 240 ? TIEColorTripleRec{230, uint8_t(150 + y / 4), 120}
                                    : TIEColorTripleRec{60, uint8_t(130 + (x * 7 + y * 3) % 50), 40});
    v->Update();
    velmora_qt::Pump();
  }
  // The form's client area as shown, written to the build folder as Name.
  QImage Grab(const std::string& Name) {
    velmora_qt::Pump();
    const QImage shot = View(form)->grab().toImage().convertToFormat(QImage::Format_RGB32);
    shot.save(QString::fromStdString(std::string(VELMORA_BUILD_DIR) + "/" + Name));
    return shot;
  }
  // The view's client area in a grab.
  vtest::RgbaImage Shown(const QImage& shot) {
    vtest::RgbaImage img(v->ClientWidth(), v->ClientHeight());
    for (int y = 0; y < img.Height; ++y)
      for (int x = 0; x < img.Width; ++x) {
        const QRgb c = shot.pixel(kViewX + x, kViewY + y);
        uint8_t* p = img.Pixel(x, y);
        p[0] = uint8_t(qRed(c)), p[1] = uint8_t(qGreen(c)), p[2] = uint8_t(qBlue(c)), p[3] = 255;
      }
    return img;
  }
  // Button: 1 pressed, -1 released, 0 a move alone.
  void Mouse(int x, int y, int button) {
    const TPoint p = v->ClientToScreen(TPoint(x, y));
    InputMouseMove(p.X, p.Y);
    if (button != 0) InputMouseButton(InputButton::Left, button > 0, p.X, p.Y);
    velmora_qt::Pump();
  }
  void Drag(int x1, int y1, int x2, int y2) {
    Mouse(x1, y1, 1);
    Mouse((x1 + x2) / 2, (y1 + y2) / 2, 0);
    Mouse(x2, y2, 0);
    Mouse(x2, y2, -1);
  }
  TForm* form = nullptr;
  TPictorVect* v = nullptr;
};

}  // namespace qt_test
