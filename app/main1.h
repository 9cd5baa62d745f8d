#pragma once

#include <QMainWindow>
#include <QString>
#include <memory>

class Console;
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
// Constructing it sets Form1 before anything else and then runs the start-up
// sequence (FormCreate) under its own catch point.
class TForm1 : public QMainWindow {
    Q_OBJECT

public:
    static constexpr int kClientWidth = 508;
    static constexpr int kClientHeight = 295;

    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The console (`Memo1`) and the status line (the one panel of `StatusBar1`).
    Console* Memo1() const;
    QString StatusText() const;
    // Replaces the status line's text; reason becomes the bar's tooltip (empty:
    // none).
    void SetStatusText(const QString& text, const QString& reason = QString());

    // Handlers, connected in the constructor, each under its own catch point.
    void Button1Click();  // "Wyczyść": clears the console
    void Button2Click();  // "Drukuj": prints the console on the default printer
    void Zapisz1Click();  // "Plik" -> "Zapisz": saves the console to a file
    void Wyjcie1Click();  // "Plik" -> "Wyjście": ends the program

    // The writing half of Zapisz1Click: the console's bytes into fileName,
    // which the save dialog offers next time once this has succeeded.
    void SaveConsoleAs(const QString& fileName);
    // The save dialog, one for the whole run.
    QFileDialog* SaveDialog1() const { return saveDialog_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void ApplyLooks();
    void ApplyBackground();
    void CenterOnScreen();

    std::unique_ptr<Ui::TForm1> ui_;
    QLabel* statusPanel_ = nullptr;
    QFileDialog* saveDialog_ = nullptr;
    QString lastSaved_;
    bool centred_ = false;
};

// The main window, set as soon as its construction begins.
extern TForm1* Form1;
