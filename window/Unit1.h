// Unit Unit1: the transfer window TForm1, the one instance Form1, and the values its commands
// share.
//
// A whole transfer runs inside one click: the command calls NMFTP1->Connect, the client fires
// OnConnect after the login and NMFTP1Connect runs the transfer there; progress and outcome
// arrive as the client's events, nested inside that call, while the components' waits keep
// pumping Qt's events. So handlers of this window are often on the stack when a new event
// arrives: closing the window then cancels the waits and only hides the window; the close is
// finished (OnClosed) once the outermost handler has returned, and the window is never
// destroyed while a handler of it runs.
//
// One command at a time: from the click that starts a send or receive until that click's
// handler returns, the command controls stay disabled whatever the client's events do in
// between (a disconnect inside the command resets the window), and a click that reaches a
// command handler anyway is ignored. The window's rules still decide what those controls show
// once the command is over.
#pragma once

#include "Component.h"
#include "FtpAddress.h"
#include "NMFtp.h"
#include "OpenDialog.h"
#include "SafeReceive.h"
#include "TransferTries.h"
#include "TreeTransfer.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QFrame;
class QLineEdit;
class QPushButton;
class TGauge;
class TPanel;

class TForm1 : public QWidget, public TObject {
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    QLabel* Label3;
    TGauge* Gauge1;
    QFrame* Bevel1;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
    TPanel* Panel1;
    QLabel* Label2;
    QLabel* Label1;
    QLineEdit* HostTxt;
    QLineEdit* FName;
    QPushButton* Button1;
    QPushButton* AbortButton;
    QPushButton* BitBtn3;
    // Below the gauge while a broken link waits for its next try.
    QLabel* RetryLine;
    // Below the gauge while several files move: "File 2 di 5: nome".
    QLabel* FileLine;
    std::unique_ptr<TOpenDialog> OpenDialog1;
    std::unique_ptr<TNMFTP> NMFTP1;

    // Window
    void HostTxtChange(TObject* Sender);
    void Button1Click(TObject* Sender);
    void BitBtn2Click(TObject* Sender);
    // Commands and progress
    void SetTransferBusy(bool Busy);
    void BitBtn1Click(TObject* Sender);
    void BitBtn3Click(TObject* Sender);
    void NMFTP1Connect(TObject* Sender);
    void NMFTP1PacketSent(TObject* Sender);
    void NMFTP1PacketRecvd(TObject* Sender);
    void NMFTP1Success(TCmdType Trans_Type);
    void NMFTP1Failure(bool& Handled, TCmdType Trans_Type);
    void NMFTP1Error(TComponent* Sender, std::uint16_t Errno, const std::string& Errmsg);
    void NMFTP1Disconnect(TObject* Sender);
    void AbortButtonClick(TObject* Sender);
    // A certificate that does not verify: trusted always before, or the user decides.
    void NMFTP1PlainText(TPlainTextRisk Risk, bool& Proceed);
    void NMFTP1CertificateUntrusted(const plat::TlsCertificateInfo& Certificate,
                                    const std::string& Reason, bool& Accept);

    // Fired once when the window has closed for good; the program quits on it.
    std::function<void()> OnClosed;
    bool Closed() const { return FClosed; }
    // True from the start of a send or receive until its click handler has returned.
    bool CommandRunning() const { return FCommandRunning; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Files and folders dropped onto the window are the next send's, as if chosen.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    class HandlerScope;
    // Holds the command gate from the click to the handler's return, on every way out. A
    // command that ends with the window still busy (no outcome event reset it) resets it
    // here, so the window never stays locked after its command.
    class CommandScope {
    public:
        explicit CommandScope(TForm1& form);
        ~CommandScope();
        CommandScope(const CommandScope&) = delete;
        CommandScope& operator=(const CommandScope&) = delete;

    private:
        TForm1& FForm;
    };
    void CreateControls();
    void BindEvents();
    // Runs a handler started by Qt: counts it on the stack, and shows an exception that
    // escapes it in an error box, as the platform's top-level handler does.
    template <typename Handler> void RunHandler(Handler&& handler);
    void ConnectAndTransfer();
    // Several files and folders (Unit1Tree.cpp). The choice to send when it is more than one
    // file or holds a folder; empty: the one file of OpenDialog1.
    QStringList FSendPaths;
    // What the remote picker chose when it is more than one entry or a folder, and the text
    // the box of "&Ricevi" shows for it.
    std::vector<TTreeItem> FReceivePicks;
    QString FPicksText;
    // The next command moves several files; while it runs, the client's outcome events are
    // the job's own.
    bool FJobNext = false;
    // The running command's own copy of the choice: a reset inside the command (the close of an
    // earlier connection) clears the window's.
    QStringList FJobSendPaths;
    std::vector<TTreeItem> FJobPicks;
    bool FJob = false;
    bool FJobStopped = false;
    std::int64_t FJobDone = 0; // bytes of the files already moved or found whole
    QStringList FJobMoved;     // what moved, named in the success box
    // Takes `paths` (files and folders) as the files to send; one file as the dialog's choice.
    void SetSendSelection(const QStringList& paths);
    // "5 file, 12.345 byte" for what `paths` hold.
    static QString SelectionText(const QStringList& paths);
    // Whether the name in the box of "&Ricevi" asks for several files: the picker's choice,
    // a folder ("pub/tree/") or a pattern ("pub/*.txt").
    bool ReceivesSeveral(const QString& name) const;
    void RunJob(TTransferTries& tries);
    std::vector<TTreeItem> PlanJob(TTreePlanner& planner);
    void ShowJobOutcome(const TTreeSummary& summary,
                        const std::vector<std::pair<QString, TFailure>>& failures);
    // The receive of ReceiveFileName into its last part here, under a partial name until it
    // is whole; a same-named file that is not the server's beginning is asked about.
    void ReceiveSafely(TTransferTries& tries);
    // The running transfer's tries, while one runs: "&Annulla" ends a pause.
    TTransferTries* FTries = nullptr;
    bool FSizedGauge = false; // the gauge shows a share of a known size, not a countdown
    TReceiveStart FReceiveStart = TReceiveStart::Fresh;
    // The host box as people write addresses (Unit1Address.cpp): false, after the failure
    // box, when it cannot be read.
    bool ReadAddress(TFtpAddress& address);
    // Host, port, login and encryption of the client from the address; the address is
    // remembered without its password, which also leaves the host box.
    void ConfigureClient(const TFtpAddress& address);
    // Connect; a refused login asks for a name and password and tries again. A failure box
    // tells what ended it.
    void ConnectWithLogin();
    // The same without the box: false with the reason.
    bool LogIn(TFailure& failure);
    // "&Sfoglia…" (Unit1Browse.cpp): the remote picker on the host box's server, starting in
    // the folder of `value`; true with the chosen file's remote path in `value`.
    bool BrowseRemote(QString& value);
    // The remote name "&Ricevi" proposes: the URL's file, else "file.zip".
    QString ProposedReceiveName() const;
    // The name a send stores its file under: inside the URL's folder when it names one.
    std::string RemoteNameToSend() const;
    // The failure box: the Part's text, then why in Italian.
    void ShowFailure(const std::optional<TFailure>& reason);
    // "&Invia", "&Ricevi", "&Seleziona il file da inviare" and the host box: `enabled` is
    // what the window's rules want; a running command keeps the control disabled.
    void SetCommandEnabled(QWidget* control, bool enabled);
    void ApplyCommandGate();
    void ShowOutcome(const QString& text);
    // The success box's second line: the file, its bytes, where it went, and whether the
    // server's checksum verified it.
    QString WhatAndWhere() const;
    // "nella cartella /home/anna" for a receive; the server and its folder for a send.
    QString WhereItWent() const;
    // The foreign-file question's lines: the local file's size and time, then the server's.
    QString BothFiles(const std::string& local);
    std::optional<TChecksumReport> FChecksum;
    void BeginClosing();
    void FinishClosing();

    int FHandlerDepth = 0;
    bool FCommandRunning = false;
    std::map<QWidget*, bool> FWantedEnabled;
    bool FBusy = false;
    bool FOutcomeShown = false;
    bool FShownOnce = false;
    bool FClosing = false;
    bool FClosed = false;
    bool FBrowsing = false;      // the picker lists: the client's events are no transfer's
    TFtpAddress FAddress;        // of the running command
    std::int32_t FBasePort = 21; // the client's port when the address names none
    bool FPortFromAddress = false;
};

extern TForm1* Form1;
extern bool SendMode;
extern std::string ReceiveFileName;

// The login used when the address names no user: SPEDORA_FTP_USER, else "anonymous". An
// anonymous login's password is SPEDORA_FTP_ANONYMOUS_PASSWORD, else "visitante"; a named
// user's is SPEDORA_FTP_PASSWORD, never sent to an anonymous login.
std::string AnonymousUser();
// A server's time as the window shows it: UTC in local time, any other as the server gave it.
QString ShownServerTime(const TListTime& time);
// The encryption mode from SPEDORA_FTP_TLS: auto (the default), require, implicit or off.
TFtpSecurity WindowSecurity();
// How transfers are checked against the server's checksum: SPEDORA_FTP_VERIFY, else auto.
TVerifyMode WindowVerify();
std::string AnonymousPassword();
std::string NamedUserPassword();
