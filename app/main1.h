#pragma once

#include <QByteArray>
#include <QMainWindow>
#include <QString>
#include <memory>
#include <optional>

#include "app/BackgroundJob.h"
#include "console/model/FindScan.h"
#include "serial/ConsoleLink.h"

namespace serial {
class PortConnection;
}

class Console;
class JobProgress;
class PrintJob;
class SaveJob;
class TFindDialog;
class QFileDialog;
class QLabel;
class QCloseEvent;

namespace Ui {
class TForm1;
}

// The main window: the caption strip, the page "Konsola" with the console
// `Memo1` and the buttons "Wyczyść" and "Drukuj", the status bar with its one
// panel, and the menu "Plik" / "Ustawienia" / "Pomoc". Its layout is the form
// main1.ui, in exact client pixels (the client area, below the menu bar, is
// 508 x 295).
//
// It is the serial link's console (serial::ConsoleLink): the port state goes
// into the status line, received chunks into the console. It owns the port
// connection, whose receiver it stops and joins before the console goes.
//
// Constructing it sets Form1 before anything else and then runs the start-up
// sequence (FormCreate) under its own catch point. A port given on the
// command line (givenPort) is read instead of the remembered one.
class TForm1 : public QMainWindow, public serial::ConsoleLink {
    Q_OBJECT

public:
    static constexpr int kClientWidth = 508;
    static constexpr int kClientHeight = 295;

    explicit TForm1(QWidget* parent = nullptr, std::optional<QByteArray> givenPort = std::nullopt);
    ~TForm1() override;

    // The console (`Memo1`) and the status line (the one panel of `StatusBar1`).
    Console* Memo1() const;
    QString StatusText() const;
    // serial::ConsoleLink: the status line's text, with reason as the status
    // bar's tooltip (empty: none); a received chunk into the console.
    void SetStatusText(const QString& text, const QString& reason) override;
    void ReplaceSel(const char* bytes, std::size_t n) override;

    // The port connection: current port name, port handle, the receiver.
    serial::PortConnection& Port() const { return *port_; }

    // The start-up sequence: the About dialog, the port (the one given on the
    // command line, else the remembered one), the port settings dialog when
    // that is empty, open port, the receiver.
    void FormCreate(QObject* Sender);

    // Handlers, connected in the constructor, each under its own catch point.
    void Button1Click();  // "Wyczyść": clears the console
    // "Drukuj": prints the console's display lines as they are now on the
    // default printer, on a thread of its own while the console goes on
    // receiving (PrintJob), which alone talks to the spooler; its errors
    // show once the print has ended.
    void Button2Click();
    void Zapisz1Click();  // "Plik" -> "Zapisz": saves the console to a file
    void Wyjcie1Click();  // "Plik" -> "Wyjście": ends the program
    // "Ustawienia" -> "Port": a new port settings dialog, owned by this
    // window and named by CommSet, shown modally.
    void Port1Click(QObject* Sender);
    // "Pomoc" -> "O programie": a new About dialog, owned by this window and
    // named by Form2, shown modally.
    void Oprogramie1Click();
    // Ctrl+F and "Find…" in the console: the find dialog, made at the first
    // time, shown modelessly (TFindDialog).
    void FindAsked();
    // F3 and Shift+F3 in the console: the next or the previous match of the
    // find dialog's text; the dialog when it has none.
    void FindAgainAsked(FindDirection direction);
    // The find dialog, once made (nullptr before).
    TFindDialog* FindDialog() const { return findDialog_; }

    // The writing half of Zapisz1Click: the console's bytes as they are now
    // into fileName, on a thread of its own while the console goes on
    // receiving (SaveJob). Once the save has ended its failure shows in the
    // error box, or the save dialog offers fileName next time. Saving()
    // tells whether a save is running.
    void SaveConsoleAs(const QString& fileName);
    bool Saving() const { return save_ != nullptr; }
    SaveJob* CurrentSave() const { return save_.get(); }
    bool Printing() const { return print_ != nullptr; }
    PrintJob* CurrentPrint() const { return print_.get(); }
    // One save or print runs at a time, with the one progress dialog:
    // meanwhile "Zapisz" and "Drukuj" are disabled.
    bool Busy() const { return Saving() || Printing(); }
    // The save dialog, one for the whole run.
    QFileDialog* SaveDialog1() const { return saveDialog_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void ApplyLooks();
    void ApplyBackground();
    // A save or a print has begun: "Zapisz" and "Drukuj" are disabled until
    // it has ended.
    void JobStarted();
    // Each ends: the commands again, and its failure, or the saved file's
    // name (the save dialog offers it next time).
    void SaveEnded(const BackgroundJob::End& end);
    void PrintEnded(const BackgroundJob::End& end);
    void JobEnded();

    std::unique_ptr<Ui::TForm1> ui_;
    std::unique_ptr<serial::PortConnection> port_;
    const std::optional<QByteArray> givenPort_;
    QLabel* statusPanel_ = nullptr;
    QFileDialog* saveDialog_ = nullptr;
    TFindDialog* findDialog_ = nullptr;  // a child of this window
    QString lastSaved_;
    std::unique_ptr<JobProgress> progress_;  // lent to the running job
    std::unique_ptr<SaveJob> save_;          // the running save
    std::unique_ptr<PrintJob> print_;        // the running print
    bool centred_ = false;
};

// The main window, set as soon as its construction begins.
extern TForm1* Form1;
