#pragma once

#include <QMetaObject>
#include <QProgressDialog>
#include <QString>
#include <functional>

class QWidget;

// The main window's progress dialog, one for the whole run: Qt's
// QProgressDialog, made hidden with the window (the first one a process
// makes costs a noticeable moment) and lent to one command's job at a time
// (the save's, the print's), which says what it shows.
class JobProgress {
public:
    explicit JobProgress(QWidget* window);
    JobProgress(const JobProgress&) = delete;
    JobProgress& operator=(const JobProgress&) = delete;

    QProgressDialog* Dialog() const { return dialog_; }

    // A job starts: the dialog shows once it has lasted half a second, and
    // its Cancel calls cancel until End.
    void Begin(const QString& title, std::function<void()> cancel);
    // Where the job is: value steps of maximum (0: not known yet).
    void Show(const QString& label, int value, int maximum);
    // The job waits for the user (a question of its own): hidden, and its
    // half second starts again at Resume.
    void Pause();
    void Resume();
    // The job has ended: hidden until the next Begin.
    void End();

private:
    QProgressDialog* dialog_;  // owned by the window
    QMetaObject::Connection cancel_;
};
