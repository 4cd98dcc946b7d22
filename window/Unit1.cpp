#include "Unit1.h"

#include "FailureReason.h"
#include "Gauge.h"
#include "InputBox.h"
#include "MessageBox.h"
#include "Panel.h"
#include "Pictures.h"
#include "Settings.h"
#include "WindowSettings.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTime>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>

TForm1* Form1 = nullptr;
bool SendMode = false;
std::string ReceiveFileName;

namespace {

constexpr const char* TransferDone = "Trasferimento avvenuto!";
constexpr const char* TransferFailed = "Errore! Trasferimento interrotto!";
// The closest free match to the 8-point sans serif the layout was drawn for: its texts come
// within a few pixels of the widths the layout gives them.
constexpr const char* WindowFontFamily = "Liberation Sans";

std::string Setting(const char* name, const char* fallback) {
    return SettingText(name).value_or(fallback);
}

std::string ToBytes(const QString& text) {
    return QFile::encodeName(text).toStdString();
}

// The layout is given in pixels at 96 dpi.
double LayoutScale() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInch() / 96.0 : 1.0;
}

// What became of a local file of the same name, told beside the outcome.
QString ReceiveStartText(TReceiveStart how) {
    switch (how) {
    case TReceiveStart::Fresh:
    case TReceiveStart::Straight: return {};
    case TReceiveStart::PartialContinued:
        return QStringLiteral("Ripreso il file parziale di un trasferimento precedente.");
    case TReceiveStart::PartialDiffers:
        return QStringLiteral("Il file parziale di un trasferimento precedente non era l'inizio "
                              "di quello sul server: ricevuto da capo.");
    case TReceiveStart::ProvenContinued:
        return QStringLiteral(
            "Il file locale era l'inizio di quello sul server: ricevuto il resto.");
    case TReceiveStart::ProvenWhole:
        return QStringLiteral("Il file locale era già completo e uguale a quello sul server.");
    case TReceiveStart::AskedContinued:
        return QStringLiteral("Il file locale è stato ripreso, come richiesto.");
    case TReceiveStart::Replaced:
        return QStringLiteral("Il file locale è stato sostituito, come richiesto.");
    }
    return {};
}

} // namespace

std::string AnonymousUser() {
    return Setting("SPEDORA_FTP_USER", "anonymous");
}
std::string AnonymousPassword() {
    return Setting("SPEDORA_FTP_ANONYMOUS_PASSWORD", "visitante");
}
std::string NamedUserPassword() {
    return Setting("SPEDORA_FTP_PASSWORD", "");
}

// Counts a handler of the window on the stack; when the last one returns after a close was
// asked for, the close is finished.
class TForm1::HandlerScope {
public:
    explicit HandlerScope(TForm1& form) : FForm(form) { ++FForm.FHandlerDepth; }
    ~HandlerScope() {
        if (--FForm.FHandlerDepth == 0 && FForm.FClosing)
            FForm.FinishClosing();
    }
    HandlerScope(const HandlerScope&) = delete;
    HandlerScope& operator=(const HandlerScope&) = delete;

private:
    TForm1& FForm;
};

TForm1::TForm1(QWidget* parent)
    // A main window of its own in task bars and switchers (never a utility window or one
    // transient for another); its size is fixed, so it has no maximise box.
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      OpenDialog1(std::make_unique<TOpenDialog>()), NMFTP1(std::make_unique<TNMFTP>(nullptr)) {
    CreateControls();
    BindEvents();
    // The address of the last command, as the user left it (never with a password).
    HostTxt->setText(QString::fromUtf8(TWindowSettings().LastAddress().c_str()));
}

TForm1::~TForm1() {
    // The client's destructor closes its socket; its events must not reach a window that is
    // going away.
    NMFTP1->OnConnect = nullptr;
    NMFTP1->OnDisconnect = nullptr;
    NMFTP1->OnPacketSent = nullptr;
    NMFTP1->OnPacketRecvd = nullptr;
    NMFTP1->OnSuccess = nullptr;
    NMFTP1->OnFailure = nullptr;
    NMFTP1->OnError = nullptr;
    NMFTP1->OnCertificateUntrusted = nullptr;
    NMFTP1->OnPlainText = nullptr;
    NMFTP1->OnChecksum = nullptr;
    NMFTP1.reset();
}

void TForm1::CreateControls() {
    const double scale = LayoutScale();
    auto px = [scale](int value) { return qRound(value * scale); };
    auto place = [&](QWidget* control, int left, int top, int width, int height) {
        control->setGeometry(px(left), px(top), px(width), px(height));
    };

    setWindowTitle(QStringLiteral("Spedora (FTP)"));
    setFixedSize(px(272), px(200));
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);
    setAutoFillBackground(true);

    QFont regular(QString::fromLatin1(WindowFontFamily));
    regular.setPixelSize(px(11));
    setFont(regular);
    QFont bold = regular;
    bold.setBold(true);
    QFont bigBold = bold;
    bigBold.setPixelSize(px(13));

    // Labels size themselves to their text, as the layout's labels did.
    auto label = [&](QWidget* parent, const char* text, int left, int top, int width, int height,
                     const QFont& labelFont) {
        auto* control = new QLabel(QString::fromUtf8(text), parent);
        control->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        control->setFont(labelFont);
        place(control, left, top, width, height);
        control->resize(std::max(control->width(), control->sizeHint().width()), control->height());
        return control;
    };
    auto button = [&](QWidget* parent, const char* text, const QIcon& picture, int pictureSize) {
        auto* control = new QPushButton(QString::fromUtf8(text), parent);
        control->setAutoDefault(true);
        if (!picture.isNull()) {
            control->setIcon(picture);
            control->setIconSize(QSize(px(pictureSize), px(pictureSize)));
        }
        return control;
    };

    // Created in this order: later controls lie above earlier ones.
    Label3 = label(this, "Percentuale completata:", 80, 104, 115, 13, regular);
    Label3->setEnabled(false);

    Gauge1 = new TGauge(this);
    place(Gauge1, 24, 120, 225, 17);

    Bevel1 = new QFrame(this);
    Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    place(Bevel1, 8, 152, 257, 41);

    BitBtn1 = button(this, "&Invia", ui::SendPicture(), 16);
    place(BitBtn1, 96, 160, 89, 25);
    BitBtn1->setFont(bigBold);
    BitBtn1->setDefault(true);

    BitBtn2 = button(this, "&Esci", ui::ExitPicture(), 18);
    place(BitBtn2, 24, 160, 57, 25);
    // Enter on "&Esci" is no way to quit: the window's default takes it.
    BitBtn2->setAutoDefault(false);

    Panel1 = new TPanel(this);
    place(Panel1, 8, 8, 257, 89);
    Label2 = label(Panel1, "Indirizzo IP", 24, 8, 64, 13, bold);
    Label1 = label(Panel1, "File da inviare", 8, 35, 81, 13, bold);
    HostTxt = new QLineEdit(Panel1);
    place(HostTxt, 96, 5, 129, 21);
    FName = new QLineEdit(Panel1);
    place(FName, 96, 32, 153, 21);
    FName->setReadOnly(true);
    QPalette readOnly = FName->palette();
    readOnly.setColor(QPalette::Base, readOnly.color(QPalette::Button));
    FName->setPalette(readOnly);
    Button1 = button(Panel1, "&Seleziona il file da inviare", QIcon(), 0);
    place(Button1, 48, 56, 161, 25);

    AbortButton = button(this, "&Annulla", ui::AbortPicture(style()), 16);
    place(AbortButton, 16, 160, 73, 25);
    AbortButton->hide();

    BitBtn3 = button(this, "&Ricevi", ui::ReceivePicture(), 16);
    place(BitBtn3, 192, 160, 67, 25);

    RetryLine = label(this, "", 8, 138, 257, 13, regular);
    RetryLine->setObjectName(QStringLiteral("RetryLine"));
    RetryLine->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    RetryLine->hide();

    FileLine = label(this, "", 8, 138, 257, 13, regular);
    FileLine->setObjectName(QStringLiteral("FileLine"));
    FileLine->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    FileLine->hide();
    setAcceptDrops(true);

    SetCommandEnabled(BitBtn1, false);
    SetCommandEnabled(BitBtn3, false);
    SetCommandEnabled(Button1, true);
    SetCommandEnabled(HostTxt, true);

    // Keyboard order: the buttons' row, then the panel's controls, then the rest.
    setTabOrder(BitBtn1, BitBtn2);
    setTabOrder(BitBtn2, HostTxt);
    setTabOrder(HostTxt, FName);
    setTabOrder(FName, Button1);
    setTabOrder(Button1, AbortButton);
    setTabOrder(AbortButton, BitBtn3);
}

template <typename Handler> void TForm1::RunHandler(Handler&& handler) {
    HandlerScope scope(*this);
    try {
        handler();
    } catch (const std::exception& e) {
        if (!FClosing)
            ui::ShowErrorMessage(ItalianReason(FailureIn(e)), this);
    }
}

void TForm1::BindEvents() {
    connect(HostTxt, &QLineEdit::textChanged, this, [this] { HostTxtChange(this); });
    connect(FName, &QLineEdit::textChanged, this, [this] { HostTxtChange(this); });
    connect(Button1, &QPushButton::clicked, this,
            [this] { RunHandler([this] { Button1Click(this); }); });
    connect(BitBtn2, &QPushButton::clicked, this,
            [this] { RunHandler([this] { BitBtn2Click(this); }); });
    connect(BitBtn1, &QPushButton::clicked, this,
            [this] { RunHandler([this] { BitBtn1Click(this); }); });
    connect(BitBtn3, &QPushButton::clicked, this,
            [this] { RunHandler([this] { BitBtn3Click(this); }); });
    connect(AbortButton, &QPushButton::clicked, this,
            [this] { RunHandler([this] { AbortButtonClick(this); }); });

    // The client's events run nested inside a command; each is counted on the stack too, for
    // the ones that arrive from Qt's idle loop (a server that closes the connection).
    NMFTP1->OnConnect = [this](TObject* sender) {
        HandlerScope s(*this);
        NMFTP1Connect(sender);
    };
    NMFTP1->OnDisconnect = [this](TObject* sender) {
        HandlerScope s(*this);
        NMFTP1Disconnect(sender);
    };
    NMFTP1->OnPacketSent = [this](TObject* sender) { NMFTP1PacketSent(sender); };
    NMFTP1->OnPacketRecvd = [this](TObject* sender) { NMFTP1PacketRecvd(sender); };
    NMFTP1->OnSuccess = [this](TCmdType type) {
        HandlerScope s(*this);
        NMFTP1Success(type);
    };
    NMFTP1->OnFailure = [this](bool& handled, TCmdType type) {
        HandlerScope s(*this);
        NMFTP1Failure(handled, type);
    };
    NMFTP1->OnError = [this](TComponent* sender, std::uint16_t code, const std::string& text) {
        HandlerScope s(*this);
        NMFTP1Error(sender, code, text);
    };
    // The last check of the running command, for its success box.
    NMFTP1->OnChecksum = [this](const TChecksumReport& report) { FChecksum = report; };
    NMFTP1->OnPlainText = [this](TPlainTextRisk risk, bool& proceed) {
        HandlerScope s(*this);
        NMFTP1PlainText(risk, proceed);
    };
    NMFTP1->OnCertificateUntrusted = [this](const plat::TlsCertificateInfo& certificate,
                                            const std::string& reason, bool& accept) {
        HandlerScope s(*this);
        NMFTP1CertificateUntrusted(certificate, reason, accept);
    };
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    // What a person types first is the address: the focus starts in its box.
    if (!FShownOnce && HostTxt->isEnabled())
        HostTxt->setFocus(Qt::ActiveWindowFocusReason);
    FShownOnce = true;
}

void TForm1::keyPressEvent(QKeyEvent* event) {
    // Enter presses the default button when it can be pressed; Esc the visible "&Annulla"
    // during a transfer (it breaks the transfer off), else "&Esci".
    const auto press = [event](QPushButton* button) {
        if (button->isEnabled() && button->isVisible() && event->modifiers() == Qt::NoModifier)
            button->click();
    };
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: press(BitBtn1); break;
    case Qt::Key_Escape: press(AbortButton->isVisible() ? AbortButton : BitBtn2); break;
    default: QWidget::keyPressEvent(event);
    }
}

// --- closing ---

void TForm1::closeEvent(QCloseEvent* event) {
    if (FHandlerDepth > 0) {
        // A handler is on the stack: let it unwind first.
        event->ignore();
        BeginClosing();
        return;
    }
    event->accept();
    FinishClosing();
}

void TForm1::BeginClosing() {
    if (FClosing)
        return;
    FClosing = true;
    hide();
    ui::CloseModalDialogs();
    // Every wait below ends: the transfer's on its cancel, the control connection's (which has
    // no time limit) on the cancel or on the closed socket.
    try {
        NMFTP1->Abort();
        NMFTP1->Cancel();
        NMFTP1->RequestCloseSocket();
    } catch (const std::exception&) {
        // The window goes away in any case.
    }
}

void TForm1::FinishClosing() {
    if (FClosed)
        return;
    FClosing = true;
    FClosed = true;
    hide();
    if (OnClosed)
        OnClosed();
}

void TForm1::ShowOutcome(const QString& text) {
    if (!FClosing)
        ui::ShowMessage(text, this);
}

void TForm1::ShowFailure(const std::optional<TFailure>& reason) {
    if (FClosing)
        return;
    QString text = QString::fromUtf8(TransferFailed);
    if (reason) {
        std::cout << PrintableText(EnglishText(*reason)) << std::endl; // for a report
        text += QLatin1Char('\n') + ItalianReason(*reason);
    }
    ui::ShowMessage(text, this);
}

// --- window ---

void TForm1::HostTxtChange(TObject*) {
    SetCommandEnabled(BitBtn3, !HostTxt->text().isEmpty());
    SetCommandEnabled(BitBtn1, !HostTxt->text().isEmpty() && !FName->text().isEmpty());
}

void TForm1::Button1Click(TObject*) {
    // The running command has taken its file already; a new choice waits for its end.
    if (FCommandRunning)
        return;
    OpenDialog1->AllowMultiSelect = true;
    if (OpenDialog1->Execute(this))
        SetSendSelection(OpenDialog1->Files);
}

void TForm1::BitBtn2Click(TObject*) {
    // During a command the close itself cancels the running waits; a QUIT now would wait
    // behind the transfer.
    if (!FCommandRunning && NMFTP1->Connected)
        NMFTP1->Disconnect();
    close();
}

// --- commands and progress ---

void TForm1::SetCommandEnabled(QWidget* control, bool enabled) {
    FWantedEnabled[control] = enabled;
    control->setEnabled(enabled && !FCommandRunning);
}

void TForm1::ApplyCommandGate() {
    for (const auto& [control, enabled] : FWantedEnabled)
        control->setEnabled(enabled && !FCommandRunning);
}

TForm1::CommandScope::CommandScope(TForm1& form) : FForm(form) {
    FForm.FCommandRunning = true;
    FForm.ApplyCommandGate();
}

TForm1::CommandScope::~CommandScope() {
    FForm.FCommandRunning = false;
    if (FForm.FBusy)
        FForm.NMFTP1Disconnect(&FForm);
    FForm.ApplyCommandGate();
}

void TForm1::SetTransferBusy(bool Busy) {
    FBusy = Busy;
    Label3->setEnabled(Busy);
    SetCommandEnabled(Button1, !Busy);
    SetCommandEnabled(HostTxt, !Busy);
    // Once free again the commands follow the enabling rule: "&Invia" needs a file.
    if (Busy) {
        SetCommandEnabled(BitBtn1, false);
        SetCommandEnabled(BitBtn3, false);
    } else {
        HostTxtChange(this);
    }
}

void TForm1::BitBtn1Click(TObject*) {
    if (FCommandRunning) // one command at a time
        return;
    CommandScope command(*this);
    SetTransferBusy(true);
    SendMode = true;
    FJobNext = !FSendPaths.isEmpty();
    FJobSendPaths = FSendPaths;
    ConnectAndTransfer();
}

void TForm1::BitBtn3Click(TObject*) {
    if (FCommandRunning) // one command at a time
        return;
    QString name = ProposedReceiveName();
    ReceiveFileName = ToBytes(name);
    if (!ui::InputQuery(QStringLiteral("Ricevi File"), QStringLiteral("Nome del file da ricevere:"),
                        name, this, [this](QString& value) { return BrowseRemote(value); }))
        return;
    if (FCommandRunning || FClosing) // the box pumped: something may have begun or ended
        return;
    ReceiveFileName = ToBytes(name);
    const bool several = ReceivesSeveral(name);
    if (name != FPicksText) // typed over: the picker's choice no longer holds
        FReceivePicks.clear();
    try {
        if (!several)
            LocalNameFor(ReceiveFileName); // a name that cannot be a file here is told at once
    } catch (const ERemoteName& e) {
        ShowFailure(e.Failure);
        return;
    }
    CommandScope command(*this);
    SetTransferBusy(true);
    SendMode = false;
    FJobNext = several;
    FJobPicks = FReceivePicks;
    ConnectAndTransfer();
}

void TForm1::ConnectAndTransfer() {
    FOutcomeShown = false; // this command's outcome is yet to be told
    TFtpAddress address;
    if (!ReadAddress(address)) {
        SetTransferBusy(false);
        return;
    }
    if (NMFTP1->Connected) {
        try {
            NMFTP1->Disconnect();
        } catch (const Exception&) {
            // A late reply of the earlier, broken-off transfer may answer the QUIT. The old
            // connection is closed either way and its last words do not concern this command.
            if (NMFTP1->Connected)
                throw;
        }
    }
    if (FClosing)
        return;
    NMFTP1->TimeOut = 5000;
    ConfigureClient(address);
    ConnectWithLogin();
}

void TForm1::NMFTP1Connect(TObject*) {
    if (FBrowsing) // logged in to list, not to transfer
        return;
    AbortButton->show();
    FOutcomeShown = false;
    FSizedGauge = false;
    FChecksum.reset();
    TTransferTries tries(*NMFTP1);
    struct TTriesScope {
        TForm1& form;
        ~TTriesScope() {
            form.FTries = nullptr;
            form.RetryLine->hide();
        }
    } triesScope{*this};
    FTries = &tries;
    tries.Interrupted = [this] { return FClosing; };
    tries.OnPause = [this](const TFailure& failure, int retry, std::int32_t pauseMs) {
        // The gauge keeps its place; the line says when the next try comes.
        const QString when =
            QTime::currentTime().addMSecs(pauseMs).toString(QStringLiteral("HH:mm:ss"));
        RetryLine->setText(QStringLiteral("Connessione persa, riprovo alle %1").arg(when));
        RetryLine->setToolTip(QStringLiteral("Tentativo %1 di %2. Motivo: %3")
                                  .arg(QString::number(retry + 1),
                                       QString::number(FTries->Policy.Retries + 1),
                                       ItalianReason(failure)));
        RetryLine->show();
        FileLine->hide();
        std::cout << PrintableText(EnglishText(failure)) << std::endl; // for a report
    };
    tries.OnRetry = [this](int) {
        RetryLine->hide();
        FileLine->setVisible(FJob);
    };
    try {
        if (FJobNext)
            RunJob(tries);
        else if (SendMode)
            tries.Send(ToBytes(OpenDialog1->FileName), RemoteNameToSend(), false);
        else
            ReceiveSafely(tries);
    } catch (const EForeignLocalFile&) {
        // The user chose to leave the local file alone: nothing more to say.
        try {
            NMFTP1->Disconnect();
        } catch (const Exception&) {
            // The connection is over either way.
        }
        NMFTP1Disconnect(this);
    } catch (const std::exception& e) {
        // The user has been told by the outcome events where there were any. A transfer that
        // failed without one (a resumed receive broken off, for one) is told here and reset.
        if (!FOutcomeShown) {
            ShowFailure(FailureIn(e));
            NMFTP1Disconnect(this);
        }
    } catch (...) {
        if (!FOutcomeShown) {
            ShowFailure(std::nullopt);
            NMFTP1Disconnect(this);
        }
    }
}

void TForm1::ReceiveSafely(TTransferTries& tries) {
    FReceiveStart = TReceiveStart::Fresh;
    TSafeReceive receive(*NMFTP1);
    receive.OnStart = [this](TReceiveStart how) { FReceiveStart = how; };
    receive.OnForeignFile = [this](const std::string& local, TLocalMatch match) {
        HandlerScope s(*this);
        if (FClosing)
            return TLocalFileChoice::Cancel;
        const QString name = QFile::decodeName(QByteArray::fromStdString(local));
        const QString what =
            match == TLocalMatch::Differs
                ? QStringLiteral("è diverso da quello sul server")
                : QStringLiteral("potrebbe non essere l'inizio di quello sul server");
        const QString text = QStringLiteral("Il file locale \"%1\" esiste già e %2.\n"
                                            "%3\n\n"
                                            "Riprendi: aggiungi il resto del file del server.\n"
                                            "Sostituisci: ricevi il file intero al suo posto.\n"
                                            "Annulla: lascia il file com'è.")
                                 .arg(name, what, BothFiles(local));
        switch (ui::AskResumeOrReplace(text, this)) {
        case ui::TFileInTheWay::Resume: return TLocalFileChoice::Resume;
        case ui::TFileInTheWay::Replace: return TLocalFileChoice::Replace;
        case ui::TFileInTheWay::Cancel: break;
        }
        return TLocalFileChoice::Cancel;
    };
    tries.Receive(receive, ReceiveFileName, LocalNameFor(ReceiveFileName));
}

void TForm1::NMFTP1PacketSent(TObject*) {
    if (FJob) { // the gauge counts the whole job
        Gauge1->SetProgress(std::min(FJobDone + NMFTP1->BytesSent(), Gauge1->MaxValue()));
        return;
    }
    Gauge1->SetMaxValue(NMFTP1->BytesTotal);
    Gauge1->SetProgress(NMFTP1->BytesSent());
}

void TForm1::NMFTP1PacketRecvd(TObject*) {
    // The true share of the file whenever its size is known (a resumed part included); a
    // countdown that shows the transfer is alive otherwise.
    if (FJob) {
        Gauge1->SetProgress(std::min(FJobDone + NMFTP1->LocalFileBytes(), Gauge1->MaxValue()));
        return;
    }
    if (const std::int64_t size = NMFTP1->RemoteFileSize(); size > 0) {
        FSizedGauge = true;
        Gauge1->SetMaxValue(size);
        Gauge1->SetProgress(NMFTP1->LocalFileBytes());
        return;
    }
    Gauge1->SetMaxValue(1000);
    Gauge1->SetProgress(Gauge1->Progress() - 1);
    if (Gauge1->Progress() <= 1)
        Gauge1->SetProgress(1000);
}

void TForm1::NMFTP1Success(TCmdType) {
    FOutcomeShown = true;
    // The box tells the truth: the whole file is here (an empty one, or one kept whole, too).
    if (Gauge1->MaxValue() <= Gauge1->MinValue())
        Gauge1->SetMaxValue(Gauge1->MinValue() + 1);
    Gauge1->SetProgress(Gauge1->MaxValue());
    QString text = QString::fromUtf8(TransferDone) + QLatin1Char('\n') + WhatAndWhere();
    if (!SendMode) {
        if (const QString how = ReceiveStartText(FReceiveStart); !how.isEmpty())
            text += QLatin1Char('\n') + how;
    }
    ShowOutcome(text);
    NMFTP1->Disconnect();
}

QString TForm1::BothFiles(const std::string& local) {
    std::error_code error;
    const auto size = std::filesystem::file_size(local, error);
    const QString localSize = error ? QStringLiteral("?") : ItalianNumber(std::int64_t(size));
    const QFileInfo info(QFile::decodeName(QByteArray::fromStdString(local)));
    QString text = QStringLiteral("Qui: %1 byte, modificato il %2.")
                       .arg(localSize, info.lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    // Two short questions to the server; what it cannot tell is left out.
    std::optional<std::int64_t> remoteSize;
    std::optional<TListTime> remoteTime;
    try {
        remoteSize = NMFTP1->AskRemoteSize(ReceiveFileName);
        remoteTime = NMFTP1->ModifiedTime(ReceiveFileName);
    } catch (const Exception&) {
        // The question is asked all the same.
    }
    QString server = QStringLiteral("Sul server: %1 byte")
                         .arg(remoteSize ? ItalianNumber(*remoteSize) : QStringLiteral("?"));
    if (remoteTime)
        server += QStringLiteral(", modificato il %1").arg(ShownServerTime(*remoteTime));
    return text + QLatin1Char('\n') + server + QLatin1Char('.');
}

QString TForm1::WhereItWent() const {
    if (!SendMode) {
        std::error_code error;
        const std::filesystem::path here = std::filesystem::current_path(error);
        return QStringLiteral("nella cartella %1").arg(QFile::decodeName(here.c_str()));
    }
    const std::string remote = FJob ? (FAddress.PathIsFolder() ? FAddress.Path : std::string())
                                    : RemoteNameToSend();
    const std::size_t slash = remote.rfind('/');
    const QString folder =
        slash == std::string::npos
            ? QStringLiteral("la cartella dell'accesso")
            : QStringLiteral("la cartella %1")
                  .arg(QFile::decodeName(QByteArray::fromStdString(remote.substr(0, slash + 1))));
    return QStringLiteral("sul server %1:%2, %3")
        .arg(QString::fromStdString(PrintableText(NMFTP1->Host)), QString::number(NMFTP1->Port),
             folder);
}

QString TForm1::WhatAndWhere() const {
    std::error_code error;
    std::string name;
    std::int64_t bytes = 0;
    if (SendMode) {
        name = ToBytes(FName->text());
        bytes = NMFTP1->BytesTotal;
    } else {
        name = LocalNameFor(ReceiveFileName);
        const auto size = std::filesystem::file_size(name, error);
        bytes = error ? 0 : std::int64_t(size);
    }
    QString text = QStringLiteral("%1 «%2» (%3 byte) %4.")
                       .arg(SendMode ? QStringLiteral("Inviato") : QStringLiteral("Ricevuto"),
                            QFile::decodeName(QByteArray::fromStdString(name)),
                            ItalianNumber(bytes), WhereItWent());
    if (FChecksum && FChecksum->Checked)
        text += QStringLiteral("\nVerificato con il checksum %1 del server.")
                    .arg(QString::fromStdString(FChecksum->Algorithm));
    else if (FChecksum)
        text += QStringLiteral("\nNon verificato con un checksum del server.");
    return text;
}

void TForm1::NMFTP1Failure(bool&, TCmdType) {
    // The picker and the job tell of their own failures; one failure is one box.
    if (FBrowsing || FJob || FOutcomeShown)
        return;
    FOutcomeShown = true;
    // Beside the box, the gauge shows what was kept: never more than the file holds.
    const TFailure& failure = NMFTP1->LastFailureFacts();
    if (!SendMode && FSizedGauge) {
        std::error_code error;
        const std::uintmax_t kept =
            std::filesystem::file_size(PartialNameFor(LocalNameFor(ReceiveFileName)), error);
        Gauge1->SetProgress(error ? 0 : std::int64_t(kept));
    } else if (SendMode && failure.Kind == TFailureKind::ServerHoldsOther)
        Gauge1->SetProgress(failure.Bytes);
    ShowFailure(failure);
    NMFTP1Disconnect(this);
}

void TForm1::NMFTP1Error(TComponent*, std::uint16_t Errno, const std::string& Errmsg) {
    if (FBrowsing || FJob || FOutcomeShown) // as NMFTP1Failure
        return;
    FOutcomeShown = true;
    TFailure failure = DetailFailure(TFailureKind::SocketError, Errmsg);
    failure.SystemError = Errno;
    ShowFailure(failure);
    NMFTP1Disconnect(this);
}

void TForm1::NMFTP1Disconnect(TObject*) {
    if (FBrowsing || FJob) // the picker and the job tell of their own failures
        return;
    AbortButton->hide();
    Gauge1->SetProgress(0);
    SetTransferBusy(false);
    FName->setText(QString());
    FSendPaths.clear();
    FReceivePicks.clear();
    SetCommandEnabled(BitBtn1, false);
}

void TForm1::AbortButtonClick(TObject*) {
    AbortButton->hide();
    FJobStopped = FJob; // the job ends with the running file
    if (FTries != nullptr && FTries->Pausing())
        FTries->Stop();
    else if (NMFTP1->Connected)
        NMFTP1->Abort();
}
