#include "app/main1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <utility>

#include "app/JobProgress.h"
#include "app/PageControlStyle.h"
#include "app/PrintJob.h"
#include "app/SaveJob.h"
#include "app/main1Testing.h"
#include "console/view/Console.h"
#include "console/view/ConsoleAccessible.h"
#include "dialogs/FindDialog.h"
#include "dialogs/about.h"
#include "dialogs/setport.h"
#include "platform/gui/AppIcon.h"
#include "platform/gui/Application.h"
#include "platform/gui/Colors.h"
#include "platform/gui/EdgeStyle.h"
#include "platform/gui/Fonts.h"
#include "platform/gui/Placement.h"
#include "platform/print/Spool.h"
#include "platform/system/CodePage.h"
#include "serial/PortConnection.h"
#include "serial/PortSetting.h"
#include "ui_main1.h"

TForm1* Form1 = nullptr;

platform::Hook<void(std::stop_token)> saveStep;
platform::Hook<void(std::stop_token)> printStep;

namespace {

// The step a job is given: the seam's function in place at the command, or
// none.
JobStep StepOf(const platform::Hook<void(std::stop_token)>& seam) {
    const auto* step = seam.Get();
    return step != nullptr ? *step : JobStep();
}

}  // namespace

TForm1::TForm1(QWidget* parent, std::optional<QByteArray> givenPort)
    : QMainWindow(parent), ui_(std::make_unique<Ui::TForm1>()), givenPort_(std::move(givenPort)) {
    Form1 = this;
    platform::RegisterFonts();
    InstallConsoleAccessibility();
    ui_->setupUi(this);
    ApplyLooks();

    saveDialog_ = new QFileDialog(this);
    saveDialog_->setObjectName(QStringLiteral("SaveDialog1"));
    saveDialog_->setOption(QFileDialog::DontUseNativeDialog);
    saveDialog_->setAcceptMode(QFileDialog::AcceptSave);
    saveDialog_->setFileMode(QFileDialog::AnyFile);
    // Made now, hidden: a save or a print shows it without that cost.
    progress_ = std::make_unique<JobProgress>(this);

    using platform::Guarded;
    connect(ui_->Button1, &QPushButton::clicked, this,
            Guarded([this](auto&&...) { Button1Click(); }));
    connect(ui_->Button2, &QPushButton::clicked, this,
            Guarded([this](auto&&...) { Button2Click(); }));
    connect(ui_->Zapisz1, &QAction::triggered, this,
            Guarded([this](auto&&...) { Zapisz1Click(); }));
    connect(ui_->Wyjcie1, &QAction::triggered, this,
            Guarded([this](auto&&...) { Wyjcie1Click(); }));
    connect(ui_->Port1, &QAction::triggered, this,
            Guarded([this](auto&&...) { Port1Click(this); }));
    connect(ui_->Oprogramie1, &QAction::triggered, this,
            Guarded([this](auto&&...) { Oprogramie1Click(); }));
    connect(ui_->Memo1, &Console::FindAsked, this, Guarded([this] { FindAsked(); }));
    connect(ui_->Memo1, &Console::FindAgainAsked, this,
            Guarded([this](FindDirection direction) { FindAgainAsked(direction); }));

    // The console takes chunks from here on: the receiver starts inside the
    // start-up sequence, before the window is shown.
    port_ = std::make_unique<serial::PortConnection>(*this);

    // An error ends the start-up sequence where it happens; the window is
    // built all the same.
    platform::Guard([this] { FormCreate(this); });
}

TForm1::~TForm1() {
    // No chunk reaches the console once this has returned.
    port_->Shutdown();
    // A running save stops: the file stays as it was, no temporary file.
    save_.reset();
    // A running print stops: nothing reaches the spooler, no file is left.
    print_.reset();
    if (Form1 == this) {
        Form1 = nullptr;
    }
}

void TForm1::FormCreate(QObject* Sender) {
    (void)Sender;
    Oprogramie1Click();
    // A port given on the command line stands for the remembered one in this
    // run; only confirming the settings dialog stores a port.
    port_->SetPortName(givenPort_ ? *givenPort_
                                  : serial::ReadPortSetting(QByteArrayLiteral("Port")));
    if (port_->PortName().isEmpty()) {
        Port1Click(this);
    }
    port_->OpenPort();
    port_->StartReceiver();
}

void TForm1::Port1Click(QObject* Sender) {
    (void)Sender;
    CommSet = new TCommSet(this, *port_);
    CommSet->ShowModal();
}

void TForm1::Oprogramie1Click() {
    Form2 = new TForm2(this);
    Form2->ShowModal();
}

void TForm1::FindAsked() {
    if (findDialog_ == nullptr) {
        findDialog_ = new TFindDialog(this, *ui_->Memo1);
    }
    findDialog_->Open();
}

void TForm1::FindAgainAsked(FindDirection direction) {
    if (findDialog_ == nullptr) {
        FindAsked();
        return;
    }
    findDialog_->FindAgain(direction);
}

void TForm1::ApplyLooks() {
    setWindowIcon(platform::AppIcon());
    // Fixed single border: a title bar with the system menu, minimise and close.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);

    ApplyBackground();

    // The window font; controls without a font of their own take their
    // container's, so the buttons get the page control's.
    platform::FitFontToScreen(this, platform::PixelFont(QStringLiteral("MS Sans Serif"), 10));
    // The caption strip's own font (its colour is in the form's style sheet).
    platform::FitFontToScreen(ui_->GradientLabel1,
                              platform::PixelFont(QStringLiteral("MS Sans Serif"), 13));
    ui_->PageControl1->setFont(platform::PixelFont(QStringLiteral("Arial"), 13));
    // The menu bar is the system's, in the system's menu font.
    ui_->MainMenu1->setFont(QApplication::font(ui_->MainMenu1));
    PageControlStyle::Apply(ui_->PageControl1);
    // The line under the menu bar and the console's frame stay whole on a
    // scaled screen.
    platform::EdgeStyle::Apply(ui_->MainMenu1);
    platform::EdgeStyle::Apply(ui_->Memo1);

    statusPanel_ = new QLabel(ui_->StatusBar1);
    statusPanel_->setObjectName(QStringLiteral("StatusPanel"));
    // Read out as its text ("Port: COM1").
    statusPanel_->setAccessibleDescription(QStringLiteral("Stan portu szeregowego"));
    statusPanel_->setTextFormat(Qt::PlainText);
    statusPanel_->setWordWrap(false);
    // Any text fits: what is longer than the bar is cut off at its right edge.
    statusPanel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusPanel_->setMinimumWidth(0);
    ui_->StatusBar1->addWidget(statusPanel_, 1);

    ui_->ClientArea->setFixedSize(kClientWidth, kClientHeight);
    setFixedSize(kClientWidth, ui_->MainMenu1->sizeHint().height() + kClientHeight);
}

bool TForm1::event(QEvent* event) {
    // The background follows the system's button face colour.
    if (event->type() == QEvent::ApplicationPaletteChange) {
        ApplyBackground();
    }
    return QMainWindow::event(event);
}

void TForm1::ApplyBackground() {
    QPalette looks = palette();
    looks.setColor(QPalette::Window, platform::ToQColor(platform::clBtnFace));
    setPalette(looks);
}

Console* TForm1::Memo1() const {
    return ui_->Memo1;
}

QString TForm1::StatusText() const {
    return statusPanel_->text();
}

void TForm1::SetStatusText(const QString& text, const QString& reason) {
    statusPanel_->setText(text);
    ui_->StatusBar1->setToolTip(reason);
}

void TForm1::ReplaceSel(const char* bytes, std::size_t n) {
    ui_->Memo1->Append(bytes, n);
}

void TForm1::showEvent(QShowEvent* event) {
    if (!centred_) {
        centred_ = true;
        platform::CentreWindow(*this, nullptr);
    }
    QMainWindow::showEvent(event);
}

void TForm1::closeEvent(QCloseEvent* event) {
    // The close box ends the program, as "Plik" -> "Wyjście" does.
    event->accept();
    Wyjcie1Click();
}

void TForm1::Button1Click() {
    ui_->Memo1->Clear();
}

void TForm1::Button2Click() {
    if (Busy()) {
        return;  // the command is disabled meanwhile
    }
    // The printout has the final display lines: during a re-wrap (after a
    // font change) the print's thread lays out its snapshot's lines itself.
    // The spooler is asked for the printer on the print's own thread, never
    // here: a spooler that does not answer must not hold the window. So "no
    // default printer" shows once the print has ended.
    // The job is named after the program and the port: "konsolaNERQ – COM1".
    const platform::TApplication* app = platform::Application();
    QString title = app != nullptr ? app->Title() : QString();
    if (!port_->PortName().isEmpty()) {
        title += QStringLiteral(" \u2013 ") + platform::cp1250::Decode(port_->PortName());
    }
    print_ = std::make_unique<PrintJob>(platform::Spooler(), title, ui_->Memo1->Model().Snapshot(),
                                        *progress_, StepOf(printStep),
                                        [this](const BackgroundJob::End& end) { PrintEnded(end); });
    JobStarted();
}

void TForm1::Zapisz1Click() {
    // The dialog starts with the name of the last successful save, or empty:
    // not with what was typed into it before a cancel or a failed save.
    if (lastSaved_.isEmpty()) {
        if (auto* typed = saveDialog_->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
            typed->clear();
        }
    } else {
        saveDialog_->selectFile(lastSaved_);
    }
    if (saveDialog_->exec() != QDialog::Accepted) {
        return;
    }
    const QStringList chosen = saveDialog_->selectedFiles();
    if (chosen.isEmpty()) {
        return;
    }
    SaveConsoleAs(chosen.front());
}

void TForm1::SaveConsoleAs(const QString& fileName) {
    if (Busy()) {
        return;  // the command is disabled meanwhile
    }
    save_ = std::make_unique<SaveJob>(fileName, ui_->Memo1->Model().Snapshot(), *progress_,
                                      StepOf(saveStep),
                                      [this](const BackgroundJob::End& end) { SaveEnded(end); });
    JobStarted();
}

void TForm1::JobStarted() {
    ui_->Zapisz1->setEnabled(false);
    ui_->Button2->setEnabled(false);
}

// Each runs from the job's own end, under its catch point, which shows the
// failure that Rethrow raises.
void TForm1::SaveEnded(const BackgroundJob::End& end) {
    const QString fileName = save_->FileName();
    save_.reset();
    JobEnded();
    if (end.stopped) {
        return;
    }
    end.Rethrow();
    lastSaved_ = fileName;
}

void TForm1::PrintEnded(const BackgroundJob::End& end) {
    print_.reset();
    JobEnded();
    if (!end.stopped) {
        end.Rethrow();
    }
}

void TForm1::JobEnded() {
    ui_->Zapisz1->setEnabled(true);
    ui_->Button2->setEnabled(true);
}

void TForm1::Wyjcie1Click() {
    QCoreApplication::exit(0);
}
