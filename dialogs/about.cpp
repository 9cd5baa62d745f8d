/*
 * Builds the About box from its generated form, dresses one label as a link and closes the box
 * through the global Form2. The caller sets Form2 after construction, and the destructor clears
 * it.
 */
#include "dialogs/about.h"

#include "platform/gui/Application.h"
#include "platform/gui/Colors.h"
#include "platform/gui/Fonts.h"
#include "ui_about.h"

TForm2* Form2 = nullptr;

const char* const TForm2::kHomePage = "https://konsola.example.org/";

TForm2::TForm2(QWidget* owner) : DialogForm(owner), ui_(std::make_unique<Ui::TForm2>()) {
    ui_->setupUi(this);
    ApplyLooks(QSize(338, 127));

    // The home-page line looks like a link and is none: clicking it does nothing.
    QFont link = platform::PixelFont(QStringLiteral("MS Sans Serif"), 11);
    link.setUnderline(true);
    platform::FitFontToScreen(ui_->StaticText4, link);
    QPalette blue = ui_->StaticText4->palette();
    blue.setColor(QPalette::WindowText, platform::ToQColor(platform::clBlue));
    ui_->StaticText4->setPalette(blue);
    ui_->StaticText4->setText(QStringLiteral("Strona domowa: ") + QLatin1String(kHomePage));

    for (QLabel* text : {ui_->StaticText1, ui_->StaticText2, ui_->StaticText4}) {
        text->setFocusPolicy(Qt::NoFocus);
        KeepTextWhole(text, true);  // static texts are auto-sized
    }
    // Enter presses only the button that has the focus in these forms, so this is what lets Enter
    // close the box.
    ui_->Button1->setFocus(Qt::OtherFocusReason);

    connect(ui_->Button1, &QPushButton::clicked, this,
            platform::Guarded([this](auto&&...) { Button1Click(); }));
}

TForm2::~TForm2() {
    // A newer dialog may already be in Form2; only the one it names may reset it.
    if (Form2 == this) {
        Form2 = nullptr;
    }
}

void TForm2::Button1Click() {
    (Form2 != nullptr ? Form2 : this)->Close();
}
