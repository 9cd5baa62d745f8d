// "Plik" -> "Zapisz" and "Wyczyść", driven as the user drives them: the menu
// item and the button, the save dialog answered from a timer.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <optional>

#include "app/SaveJob.h"
#include "app/main1Testing.h"
#include "console/view/Console.h"
#include "platform/system/AtomicFile.h"
#include "platform/system/AtomicFileTesting.h"
#include "tests/app/support/MainWindowFixture.h"
#include "tests/support/ErrorBoxSpy.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/Samples.h"
#include "tests/support/Tmpfs.h"
#include "tests/support/WholeText.h"

namespace {

using apptest::ReadFile;
using apptest::WaitFor;
using apptest::WriteFile;

using samples::FileSizeLimit;

class SaveCommand : public apptest::MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        ASSERT_TRUE(files_.isValid());
        Open();
    }

    QString Path(const QString& name) const { return files_.filePath(name); }
    void Show(const QByteArray& bytes) {
        Form().Memo1()->Append(bytes.constData(), std::size_t(bytes.size()));
    }

    // The user types a name into the dialog's file name field, which has the
    // focus.
    static void Type(QFileDialog* dialog, const QString& name) {
        auto* field = qobject_cast<QLineEdit*>(dialog->focusWidget());
        ASSERT_NE(field, nullptr) << "the file name field has no focus";
        field->selectAll();
        QTest::keyClicks(field, name);
    }

    // The file the dialog offers as it opens: empty when its file name field
    // is empty, else the full name.
    static QString Offered(QFileDialog* dialog) {
        auto* field = qobject_cast<QLineEdit*>(dialog->focusWidget());
        if (field == nullptr || field->text().isEmpty()) {
            return QString();
        }
        return dialog->selectedFiles().value(0);
    }

    // The user chooses "Plik" -> "Zapisz". The answers queued before give the
    // dialog's file name as offered to *offered.
    // A save it starts runs to its end.
    void ChooseSave() {
        StartSave();
        ASSERT_TRUE(WaitFor([this] { return !Form().Saving(); })) << "the save did not end";
    }
    QAction* SaveCommandAction() { return Form().findChild<QAction*>(QStringLiteral("Zapisz1")); }
    void StartSave() { SaveCommandAction()->trigger(); }
    void AnswerSaveDialog(const QString& name, QString* offered = nullptr) {
        driver_.Then([name, offered](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr) << modal->metaObject()->className();
            if (offered != nullptr) {
                *offered = Offered(dialog);
            }
            Type(dialog, name);
            static_cast<QDialog*>(dialog)
                ->accept();  // the dialog's own checks run  // the dialog's own checks run
        });
    }
    void AnswerReplaceBox(QMessageBox::StandardButton answer) {
        driver_.Then([answer](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr) << modal->metaObject()->className();
            ASSERT_NE(box->button(answer), nullptr);
            box->button(answer)->click();
        });
    }
    // The user types a name (or nothing) and cancels.
    void CancelSaveDialog(const QString& typed = QString(), QString* offered = nullptr) {
        driver_.Then([typed, offered](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr) << modal->metaObject()->className();
            if (offered != nullptr) {
                *offered = Offered(dialog);
            }
            if (!typed.isEmpty()) {
                Type(dialog, typed);
            }
            dialog->reject();
        });
    }

    QStringList Listing() const {
        return QDir(files_.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir files_;
    testsupport::ErrorBoxSpy boxes_;
};

class SaveContents : public SaveCommand,
                     public ::testing::WithParamInterface<samples::SavedConsole> {};

TEST_P(SaveContents, FileHoldsExactlyTheConsolesBytes) {
    const QByteArray& bytes = GetParam().bytes;
    Show(bytes);
    const QString name = Path(QStringLiteral("konsola"));
    AnswerSaveDialog(name);
    ChooseSave();
    EXPECT_TRUE(driver_.Done());
    EXPECT_EQ(boxes_.shown, QStringList());
    // Exactly the name chosen: no extension added.
    EXPECT_EQ(Listing(), QStringList{QStringLiteral("konsola")});
    const QByteArray saved = ReadFile(name);
    EXPECT_EQ(saved.size(), bytes.size());
    EXPECT_TRUE(saved == bytes) << "the file differs from the console";
    // Saving leaves the console as it was.
    EXPECT_EQ(testsupport::WholeText(*Form().Memo1()), bytes);
}

INSTANTIATE_TEST_SUITE_P(Consoles, SaveContents, ::testing::ValuesIn(samples::SavedConsoles()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SaveCommand, TheDialogIsOneObjectWithTheOptionsOfASaveDialog) {
    QFileDialog* dialog = Form().SaveDialog1();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parent(), &Form());
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_FALSE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_FALSE(dialog->testOption(QFileDialog::ReadOnly));
    EXPECT_EQ(dialog->defaultSuffix(), QString());
    EXPECT_TRUE(dialog->nameFilters().isEmpty() ||
                dialog->nameFilters() == QStringList{QFileDialog::tr("All Files (*)")})
        << dialog->nameFilters().join(u';').toStdString();

    QPointer<QWidget> first, second;
    driver_.Then([&first](QWidget* modal) {
        first = modal;
        qobject_cast<QDialog*>(modal)->reject();
    });
    driver_.Then([&second](QWidget* modal) {
        second = modal;
        qobject_cast<QDialog*>(modal)->reject();
    });
    ChooseSave();
    ChooseSave();
    EXPECT_EQ(first.data(), dialog);
    EXPECT_EQ(second.data(), dialog);
}

TEST_F(SaveCommand, CancelWritesNothing) {
    Show("dane");
    const QString name = Path(QStringLiteral("konsola.txt"));
    CancelSaveDialog(name);
    ChooseSave();
    EXPECT_TRUE(driver_.Done());
    EXPECT_EQ(Listing(), QStringList());
    EXPECT_EQ(boxes_.shown, QStringList());
}

TEST_F(SaveCommand, SecondSaveOffersTheFirstNameAndReplacesTheWholeFileOnlyWhenConfirmed) {
    const qsizetype started = driver_.Seen().size();  // the start-up About dialog
    const QString name = Path(QStringLiteral("pomiary.txt"));
    QString offered = QStringLiteral("<not shown>");
    Show("pierwszy zapis, dluzszy od drugiego\r\n");
    AnswerSaveDialog(name, &offered);
    ChooseSave();
    ASSERT_TRUE(driver_.Done());
    EXPECT_EQ(offered, QString()) << "the first dialog starts empty";
    ASSERT_EQ(ReadFile(name), QByteArray("pierwszy zapis, dluzszy od drugiego\r\n"));

    Form().Memo1()->Clear();
    Show("drugi");
    // The user refuses to replace it: the dialog stays, and is then cancelled.
    AnswerSaveDialog(name, &offered);
    AnswerReplaceBox(QMessageBox::No);
    driver_.Then([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    ChooseSave();
    ASSERT_TRUE(driver_.Done());
    EXPECT_EQ(offered, name);
    EXPECT_EQ(ReadFile(name), QByteArray("pierwszy zapis, dluzszy od drugiego\r\n"));

    // Confirmed: the whole file is replaced.
    AnswerSaveDialog(name, &offered);
    AnswerReplaceBox(QMessageBox::Yes);
    ChooseSave();
    ASSERT_TRUE(driver_.Done());
    EXPECT_EQ(offered, name);
    EXPECT_EQ(ReadFile(name), QByteArray("drugi"));
    EXPECT_EQ(driver_.Seen().mid(started),
              (QStringList{"QFileDialog", "QFileDialog", "QMessageBox", "QFileDialog",
                           "QFileDialog", "QMessageBox"}));
    EXPECT_EQ(driver_.Unexpected(), QStringList());
    EXPECT_EQ(boxes_.shown, QStringList());
}

TEST_F(SaveCommand, ANameTypedIntoACancelledDialogIsNotOfferedNextTime) {
    const QString saved = Path(QStringLiteral("zapisany.txt"));
    Show("x");
    QString offered;
    CancelSaveDialog(Path(QStringLiteral("porzucony.txt")));
    CancelSaveDialog(QString(), &offered);
    ChooseSave();
    ChooseSave();
    EXPECT_EQ(offered, QString());

    AnswerSaveDialog(saved);
    CancelSaveDialog(Path(QStringLiteral("porzucony.txt")));
    CancelSaveDialog(QString(), &offered);
    ChooseSave();
    ChooseSave();
    ChooseSave();
    ASSERT_TRUE(driver_.Done());
    EXPECT_EQ(offered, saved);
    EXPECT_EQ(Listing(), QStringList{QStringLiteral("zapisany.txt")});
}

TEST_F(SaveCommand, FailedSaveShowsTheErrorAndIsNotOfferedNextTime) {
    const QString good = Path(QStringLiteral("dobry.txt"));
    const QString missing = Path(QStringLiteral("brak/konsola.txt"));
    Show("dane");
    QString offered;
    AnswerSaveDialog(good);
    AnswerSaveDialog(missing);
    CancelSaveDialog(QString(), &offered);
    ChooseSave();
    ChooseSave();
    ChooseSave();
    ASSERT_TRUE(driver_.Done());
    EXPECT_EQ(boxes_.shown, QStringList{QStringLiteral("Cannot create file ") + missing + '.'});
    EXPECT_EQ(boxes_.captions, QStringList{QStringLiteral("konsolaNERQ")});
    EXPECT_EQ(offered, good);
    EXPECT_EQ(testsupport::WholeText(*Form().Memo1()), QByteArray("dane"));
}

TEST_F(SaveCommand, UnwritableFolderShowsCannotCreateAndWritesNothing) {
    const QString folder = Path(QStringLiteral("tylko-odczyt"));
    ASSERT_TRUE(QDir().mkdir(folder));
    // Root passes permission checks, so for root the folder is a read-only
    // file system.
    std::optional<testsupport::Tmpfs> readOnly;
    if (::geteuid() == 0) {
        readOnly.emplace(folder, "size=64k", MS_RDONLY);
        ASSERT_TRUE(readOnly->Mounted());
    } else {
        ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    }
    const QString name = folder + QStringLiteral("/konsola.txt");
    Show("dane");
    AnswerSaveDialog(name);
    ChooseSave();
    ASSERT_TRUE(driver_.Done());
    EXPECT_EQ(boxes_.shown, QStringList{QStringLiteral("Cannot create file ") + name + '.'});
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
}

TEST_F(SaveCommand, FullDiskKeepsTheOldFileAndShowsTheWriteError) {
    const QString name = Path(QStringLiteral("konsola.txt"));
    const QByteArray old = "stara zawarto\xb6\xe6\r\n";
    ASSERT_TRUE(WriteFile(name, old));
    Show(QByteArray(4 * 1024 * 1024, 'k'));
    AnswerSaveDialog(name);
    AnswerReplaceBox(QMessageBox::Yes);
    {
        FileSizeLimit limit(256 * 1024);
        ASSERT_TRUE(limit.Set());
        ChooseSave();
    }
    ASSERT_TRUE(driver_.Done());
    EXPECT_EQ(boxes_.shown, QStringList{QStringLiteral("Stream write error.")});
    EXPECT_EQ(ReadFile(name), old);
    EXPECT_EQ(Listing(), QStringList{QStringLiteral("konsola.txt")});
}

TEST_F(SaveCommand, ClearEmptiesTheConsoleAndLeavesTheRestAlone) {
    Show(
        "pierwsza linia\r\ndruga linia\r\nniedoko\xf1"
        "czona");
    Form().Memo1()->Select(3, 9);
    Form().SetStatusText(QStringLiteral("Port: COM1"), QString());
    QTest::mouseClick(Form().findChild<QPushButton*>(QStringLiteral("Button1")), Qt::LeftButton);
    EXPECT_EQ(testsupport::WholeText(*Form().Memo1()), QByteArray());
    EXPECT_EQ(Form().Memo1()->LineCount(), 0);
    EXPECT_EQ(Form().Memo1()->Model().Caret(), 0);
    EXPECT_FALSE(Form().Memo1()->Model().HasSelection());
    EXPECT_EQ(Form().StatusText(), QStringLiteral("Port: COM1"));
    // What arrives next starts the new text.
    Show("nowe");
    EXPECT_EQ(testsupport::WholeText(*Form().Memo1()), QByteArray("nowe"));
    EXPECT_EQ(boxes_.shown, QStringList());
}

// Beside receiving: the writer is held after its first piece (a seam) while
// chunks keep arriving, so the file must hold the console as it was when
// the name was confirmed, and the command waits for the save's end. The new
// file has a name here, so a temporary file left behind would show.
class SaveWhileReceiving : public SaveCommand {
protected:
    void SetUp() override {
        SaveCommand::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // Several blocks of the store, so that the writer stops part-way.
        Show(QByteArray(samples::TenMegabytesOfText().left(1 << 20)));
        before_ = testsupport::WholeText(*Form().Memo1());
    }
    // Starts a save into name and waits until its writer is held, with the
    // new file half written next to name.
    void StartHeld(const QString& name) {
        AnswerSaveDialog(name);
        if (QFile::exists(name)) {
            AnswerReplaceBox(QMessageBox::Yes);
        }
        StartSave();
        gate_.WaitReached();
        ASSERT_TRUE(driver_.Done());
        ASSERT_TRUE(Form().Saving());
        ASSERT_GT(Listing().size(), QFile::exists(name) ? 1 : 0) << "no new file is being written";
    }
    // The chunks that arrive meanwhile.
    void Receive() {
        for (int i = 0; i < 50; ++i) {
            Form().ReplaceSel("nowy pomiar\r\n", 13);
        }
        Form().Memo1()->Select(10, 400);
        Form().ReplaceSel("x", 1);
    }

    atomicfiletesting::NoUnnamedFiles named_;
    SaveBetweenPieces gate_;
    QByteArray before_;
};

TEST_F(SaveWhileReceiving, TheFileHoldsTheConsoleAsItWasWhenTheNameWasConfirmed) {
    const QString name = Path(QStringLiteral("konsola.txt"));
    StartHeld(name);
    EXPECT_FALSE(SaveCommandAction()->isEnabled()) << "a second save while one runs";
    Receive();
    const QByteArray after = testsupport::WholeText(*Form().Memo1());
    ASSERT_NE(after, before_);
    gate_.Release();
    ASSERT_TRUE(WaitFor([this] { return !Form().Saving(); }));
    EXPECT_TRUE(ReadFile(name) == before_) << "the file is not the console at the confirmation";
    EXPECT_TRUE(testsupport::WholeText(*Form().Memo1()) == after);
    EXPECT_EQ(Listing(), QStringList{QStringLiteral("konsola.txt")});
    EXPECT_TRUE(SaveCommandAction()->isEnabled());
    EXPECT_EQ(boxes_.shown, QStringList());
}

// Cancel in the progress dialog, or the window going (the program's exit)
// during a save: the old file stays as it was and no new file is left.
TEST_F(SaveWhileReceiving, CancelOrExitLeavesTheOldFileAndNoTemporaryFile) {
    const QString name = Path(QStringLiteral("konsola.txt"));
    const QByteArray old = "stary zapis\r\n";
    for (const bool exit : {false, true}) {
        SCOPED_TRACE(exit ? "exit" : "Cancel");
        ASSERT_TRUE(WriteFile(name, old));
        StartHeld(name);
        Receive();
        if (exit) {
            form_.reset();
        } else {
            // The dialog shows once the save has lasted half a second.
            QProgressDialog* progress = Form().CurrentSave()->Progress();
            ASSERT_NE(progress, nullptr);
            ASSERT_TRUE(WaitFor([progress] { return progress->isVisible(); }));
            EXPECT_TRUE(progress->labelText().contains(QStringLiteral("konsola.txt")))
                << progress->labelText().toStdString();
            auto* cancel = progress->findChild<QPushButton*>();
            ASSERT_NE(cancel, nullptr);
            QTest::mouseClick(cancel, Qt::LeftButton);
            ASSERT_TRUE(WaitFor([this] { return !Form().Saving(); }));
            EXPECT_TRUE(SaveCommandAction()->isEnabled());
        }
        EXPECT_EQ(ReadFile(name), old);
        EXPECT_EQ(Listing(), QStringList{QStringLiteral("konsola.txt")});
        EXPECT_EQ(boxes_.shown, QStringList()) << "a cancel is not an error";
    }
}

// A folder where no new file can be made, holding a file that can be written
// in place: the save's in-place way. For root, whom permissions do not stop,
// the folder is a read-only file system (not one anyone may add to, as a
// tmpfs is by default) with a writable file (backing) mounted on the name.
class InPlaceOnly {
public:
    InPlaceOnly(const QString& folder, const QString& name, const QString& backing)
        : folder_(QFile::encodeName(folder)), name_(QFile::encodeName(name)) {
        if (!QDir().mkpath(folder)) {
            return;
        }
        if (::geteuid() != 0) {
            made_ = WriteFile(name, {}) && ::chmod(folder_.constData(), 0555) == 0;
            return;
        }
        tmpfs_.emplace(folder, "size=64k,mode=0755");
        made_ = tmpfs_->Mounted() && WriteFile(name, {}) &&
                ::mount(nullptr, folder_.constData(), nullptr,
                        MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0 &&
                WriteFile(backing, {}) &&
                ::mount(QFile::encodeName(backing).constData(), name_.constData(), nullptr, MS_BIND,
                        nullptr) == 0;
        bound_ = made_;
    }
    ~InPlaceOnly() {
        if (bound_) {
            ::umount2(name_.constData(), MNT_DETACH);
        }
        if (!tmpfs_) {
            ::chmod(folder_.constData(), 0755);
        }
    }
    InPlaceOnly(const InPlaceOnly&) = delete;
    InPlaceOnly& operator=(const InPlaceOnly&) = delete;

    bool Made() const { return made_; }

private:
    QByteArray folder_;
    QByteArray name_;
    std::optional<testsupport::Tmpfs> tmpfs_;
    bool made_ = false;
    bool bound_ = false;
};

// Written in place, the file cannot be kept as it was once the writer has
// begun to change it: Cancel, or the window going, then lets the writer
// finish, so that the file holds the whole save rather than a part of it.
TEST_F(SaveWhileReceiving, InPlaceCancelOrExitFinishesTheFileOnceItHasBegun) {
    const QString folder = Path(QStringLiteral("tylko-odczyt"));
    const QString name = folder + QStringLiteral("/konsola.txt");
    const QByteArray old = "stary zapis\r\n";
    for (const bool exit : {false, true}) {
        SCOPED_TRACE(exit ? "exit" : "Cancel");
        const InPlaceOnly inPlace(folder, name, Path(QStringLiteral("w-miejscu.txt")));
        ASSERT_TRUE(inPlace.Made());
        ASSERT_TRUE(WriteFile(name, old));
        const QByteArray saved = testsupport::WholeText(*Form().Memo1());
        Form().SaveConsoleAs(name);
        gate_.WaitReached();
        ASSERT_TRUE(Form().Saving());
        ASSERT_NE(ReadFile(name), old) << "the file has not begun to change";
        Receive();
        if (exit) {
            form_.reset();
        } else {
            Form().CurrentSave()->Cancel();
            ASSERT_TRUE(WaitFor([this] { return !Form().Saving(); }));
        }
        EXPECT_TRUE(ReadFile(name) == saved)
            << "the file holds " << ReadFile(name).size() << " bytes, not the whole save";
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("konsola.txt")});
        EXPECT_EQ(boxes_.shown, QStringList());
    }
}

}  // namespace
