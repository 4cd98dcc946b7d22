/*
 * Turns a TFailure into an Italian text for a person, choosing the wording by its Kind and filling
 * it from the fields that kind uses. ItalianReason enters the large switch in Italian, which in
 * turn uses the other two public functions for server replies and grouped numbers. Words from the
 * server or the TLS library pass through Outside and file names through FileName, so a new message
 * must pick its helper by where the value comes from. A failure that wraps another is worded by
 * recursion through CauseOf. The state kept between calls is the Italian locale handle and the
 * constant table of replies.
 */
#include "FailureReason.h"

#include "FtpReply.h"

#include <QFile>
#include <QLocale>

#include <cerrno>
#include <cstring>
#include <locale.h>

namespace {

// Decodes UTF-8 without escaping anything, so it is for the program's own words or for text
// already made printable. The conversion goes through c_str() and thus ends at the first NUL byte.
QString Text(const std::string& bytes) {
    return QString::fromUtf8(bytes.c_str());
}

// Words from outside (a server, a library, a name the user did not type) shown one line long,
// control characters escaped.
QString Outside(const std::string& words) {
    // The line end goes first; otherwise the escaping would see it as one more control character
    // and show it at the end of the words.
    return Text(PrintableText(WithoutLineEnd(words)));
}

// Escapes while the name is still bytes and decodes afterwards, by Qt's rule for file names. Used
// for local and remote names alike.
QString FileName(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(EscapedName(path)));
}

QString Num(std::int64_t value) {
    return ItalianNumber(value);
}

// The C library's Italian text where this system has the Italian locale.
QString LibraryItalian(int error) {
    // Created on the first call and kept for the life of the program. Only the message category is
    // asked for, and the process's own locale is not touched. newlocale gives a null handle where
    // the Italian locale is not installed, and the caller then gets an empty string.
    static const locale_t italian = newlocale(LC_MESSAGES_MASK, "it_IT.UTF-8", locale_t(nullptr));
    if (italian == locale_t(nullptr))
        return {};
    const char* text = strerror_l(error, italian);
    // Text equal to plain strerror counts as no translation, which covers a system that has the
    // locale but not the translated messages. The two also agree when the process itself runs in
    // Italian; SystemReason's own table then answers.
    return text != nullptr && std::strcmp(text, std::strerror(error)) != 0 ? Text(text) : QString();
}

// What the system said of a local file, in Italian.
QString SystemReason(int error) {
    // The library's text wins when there is one, so the table below is reached only without it.
    // Wording can therefore differ between systems for the same errno value.
    if (const QString italian = LibraryItalian(error); !italian.isEmpty())
        return italian;
    switch (error) {
    case ENOENT: return QStringLiteral("file o cartella inesistente");
    case EACCES:
    case EPERM: return QStringLiteral("permesso negato");
    case EISDIR: return QStringLiteral("è una cartella");
    case ENOTDIR: return QStringLiteral("una parte del percorso non è una cartella");
    case ENOSPC: return QStringLiteral("spazio esaurito sul dispositivo");
    case EDQUOT: return QStringLiteral("quota del disco superata");
    case EROFS: return QStringLiteral("file system in sola lettura");
    case EEXIST: return QStringLiteral("il file esiste già");
    case ENAMETOOLONG: return QStringLiteral("nome troppo lungo");
    case EIO: return QStringLiteral("errore di ingresso/uscita");
    case EXDEV: return QStringLiteral("file system diversi");
    default: break;
    }
    // Keeps the number beside the library's words, so an error missing from the table can still be
    // looked up. ELOOP on a typical Linux system gives "errore del sistema n. 40: " and then the
    // system's text.
    return QStringLiteral("errore del sistema n. %1: %2")
        .arg(QString::number(error), Text(std::strerror(error)));
}

// A network error by its socket error number.
QString SocketReason(const TFailure& f) {
    // These are Winsock numbers, not errno values, so this table and the one in SystemReason
    // cannot stand in for each other: a refused connection is 10061 here, whatever errno the
    // platform uses.
    switch (f.SystemError) {
    case 10013: return QStringLiteral("permesso negato");
    case 10048: return QStringLiteral("indirizzo già in uso");
    case 10049: return QStringLiteral("indirizzo non disponibile su questo computer");
    case 10050: return QStringLiteral("la rete non è attiva");
    case 10051: return QStringLiteral("rete irraggiungibile");
    case 10052:
    case 10054: return QStringLiteral("connessione interrotta dall'altra parte");
    case 10053: return QStringLiteral("connessione interrotta");
    case 10055: return QStringLiteral("memoria insufficiente per la rete");
    case 10057: return QStringLiteral("non connesso");
    case 10060: return QStringLiteral("tempo di connessione scaduto");
    case 10061: return QStringLiteral("connessione rifiutata");
    case 10064: return QStringLiteral("il server non è attivo");
    case 10065: return QStringLiteral("nessuna strada verso il server");
    case 11001: return QStringLiteral("server sconosciuto");
    default: break;
    }
    // This value has no fixed meaning to translate; the explanation is in Detail, and it is marked
    // as the library's words because it is seldom Italian.
    if (f.SystemError == 20001) // the TLS library's own words
        return QStringLiteral("errore della cifratura (secondo la libreria TLS: %1)")
            .arg(Outside(f.Detail));
    // Both values go into one arg call, which replaces the markers in a single pass. With chained
    // calls a "%2" inside the first value would be taken for a marker.
    return QStringLiteral("errore di rete n. %1 (%2)")
        .arg(QString::number(f.SystemError), Outside(f.Detail));
}

// Labels the reply as the server's, so that foreign words inside an Italian sentence are not read
// as the program's own.
QString ServerWords(const std::string& reply) {
    return QStringLiteral("risposta del server: %1").arg(Outside(reply));
}

// What the common reply numbers mean, for a person: the server's own words follow, since
// they are often in another language.
const char* MeaningOfReply(const std::string& reply) {
    // A row pairs the three digits that open a reply with its meaning in UTF-8, which the caller
    // has to decode as such.
    struct TRow {
        const char* number;
        const char* meaning;
    };
    static const TRow Rows[] = {
        {"421", "il server chiude la connessione (servizio non disponibile)"},
        {"425", "il server non riesce ad aprire la connessione dati"},
        {"426", "la connessione dati è stata chiusa e il trasferimento interrotto"},
        {"450", "il file è occupato o non disponibile in questo momento"},
        {"451", "il server ha interrotto l'operazione per un suo errore locale"},
        {"452", "spazio insufficiente sul server"},
        {"500", "il server non riconosce il comando"},
        {"501", "il server rifiuta i parametri del comando"},
        {"502", "il server non offre questo comando"},
        {"504", "il server non offre questo comando con questo parametro"},
        {"530", "nome utente o password non accettati"},
        {"532", "il server chiede un account per salvare i file"},
        {"550", "il file non esiste sul server o non è accessibile"},
        {"551", "tipo di pagina sconosciuto"},
        {"552", "spazio assegnato sul server esaurito"},
        {"553", "nome del file non ammesso dal server"},
    };
    // The number must stand alone at the start: "550 No such file", "550-No such file" and a bare
    // "550" all find the 550 row, while "5501 x" does not. The size test comes before the look at
    // the fourth character.
    for (const TRow& row : Rows)
        if (reply.rfind(row.number, 0) == 0 &&
            (reply.size() == 3 || reply[3] == ' ' || reply[3] == '-'))
            return row.meaning;
    // Null tells ItalianServerReply to show the server's words alone.
    return nullptr;
}

QString Where(const TFailure& f) {
    // The mask keeps the low 16 bits, the range of a TCP port: 65557 would be shown as 21, and -1
    // as 65535.
    return QStringLiteral("%1, porta %2")
        .arg(Text(PrintableText(f.Host)), QString::number(f.Port & 0xFFFF));
}

// Gives a noun phrase that completes "si attendeva ..." in the messages on timeouts, closed
// connections and overlong replies. A new phrase must fit after those words.
QString Awaited(const TFailure& f) {
    switch (f.Awaited) {
    case TAwaited::Nothing: return QStringLiteral("una risposta");
    case TAwaited::Greeting: return QStringLiteral("il saluto del server");
    // The one case that reads Command, which must be filled in when the wait is for the reply to a
    // given command.
    case TAwaited::ReplyTo: return QStringLiteral("la risposta a %1").arg(Outside(f.Command));
    case TAwaited::RestOfReply: return QStringLiteral("il resto di una risposta");
    case TAwaited::FinalReply: return QStringLiteral("la risposta finale del server");
    case TAwaited::DataConnection: return QStringLiteral("la connessione dati del server");
    case TAwaited::Checksum: return QStringLiteral("il checksum del server");
    case TAwaited::ServerTakingData: return QStringLiteral("che il server accettasse altri dati");
    case TAwaited::ServerTakingEnd:
        return QStringLiteral("che il server accettasse la fine dei dati");
    case TAwaited::Listing: return QStringLiteral("l'elenco dei file dal server");
    case TAwaited::ServerData: return QStringLiteral("dati dal server");
    case TAwaited::LocalSource: return QStringLiteral("dati da %1").arg(FileName(f.File));
    }
    // Follows a switch without a default label, so a compiler that warns of unhandled enumerators
    // can point at a new one, while a value outside the list still gets a usable phrase.
    return QStringLiteral("una risposta");
}

// Which part of an address a bad character is in (the parser's own words for it).
QString AddressPart(const std::string& part) {
    // The comparison is with the parser's exact English words. A part it names in another way
    // falls through to the general "nell'indirizzo", so a changed word there loses detail here
    // without an error.
    if (part == "host")
        return QStringLiteral("nel nome del server");
    if (part == "user name")
        return QStringLiteral("nel nome utente");
    if (part == "password")
        return QStringLiteral("nella password");
    if (part == "path")
        return QStringLiteral("nel percorso");
    return QStringLiteral("nell'indirizzo");
}

// Each kind reads its own few fields, and the same field means different things from kind to kind,
// so a message and the place that fills the failure have to be changed together. The markers are
// numbered by argument, not by their place in the sentence.
QString Italian(const TFailure& f) {
    using K = TFailureKind;
    switch (f.Kind) {
    case K::Internal: return QStringLiteral("errore interno del programma");
    case K::RangeCheck: return QStringLiteral("valore fuori dall'intervallo ammesso");
    case K::NotANumber: return QStringLiteral("«%1» non è un numero").arg(Outside(f.Detail));
    case K::FileNotOpened:
    case K::FileNotRead:
        // Zero means that no system error was recorded. Without this branch the sentence would end
        // in the system's text for error 0, which speaks of success.
        if (f.SystemError == 0)
            return QStringLiteral("impossibile leggere il file %1").arg(FileName(f.File));
        return QStringLiteral("impossibile leggere il file %1 (%2)")
            .arg(FileName(f.File), SystemReason(f.SystemError));
    case K::FileNotCreated:
    case K::FileNotWritten:
        if (f.SystemError == 0)
            return QStringLiteral("impossibile scrivere il file %1").arg(FileName(f.File));
        return QStringLiteral("impossibile scrivere il file %1 (%2)")
            .arg(FileName(f.File), SystemReason(f.SystemError));
    case K::FileNotRegular:
        return QStringLiteral("%1 non è un file normale (un collegamento, una cartella o un "
                              "dispositivo): lasciato com'è")
            .arg(FileName(f.File));
    case K::FileToResumeMissing:
        return QStringLiteral("manca il file %1 da riprendere").arg(FileName(f.File));
    case K::FileChangedWhileSent:
        return QStringLiteral("il file %1 è cambiato durante l'invio").arg(FileName(f.File));
    // Bytes is the amount missing from the file here, not its size.
    case K::FileShortOfCheckedSize:
        return QStringLiteral("il file %1 è più corto di %2 byte rispetto a quanto andava "
                              "controllato")
            .arg(FileName(f.File), Num(f.Bytes));
    case K::FileNotRenamed:
        return QStringLiteral("impossibile rinominare %1 in %2 (%3)")
            .arg(FileName(f.File), FileName(f.OtherFile), SystemReason(f.SystemError));
    case K::StreamRead: return QStringLiteral("errore di lettura del file");
    case K::StreamWrite: return QStringLiteral("errore di scrittura del file");
    case K::DigestUnavailable:
        return QStringLiteral("il checksum non può essere calcolato su questo computer");
    case K::RemoteNameNotAFile:
        return QStringLiteral("«%1» non indica un file da ricevere").arg(FileName(f.File));
    case K::RemoteNameHoldsZero:
        return QStringLiteral("il nome del file «%1» contiene un carattere nullo")
            .arg(FileName(f.File));
    // Bytes is the length of the name, not of the file's contents.
    case K::RemoteNameTooLong:
        return QStringLiteral("il nome del file «%1» è troppo lungo per un file locale (%2 byte)")
            .arg(FileName(f.File), Num(f.Bytes));
    case K::ArgumentBadCharacter:
        return QStringLiteral("carattere non ammesso (a capo o NUL) in un nome");
    case K::AddressBadCharacter:
        // Detail names a part of the address and AddressPart translates it. The offending text
        // itself is not shown, which matters when that part is the password.
        return QStringLiteral("carattere non ammesso (a capo o NUL) %1").arg(AddressPart(f.Detail));
    case K::AddressBadPort:
        return QStringLiteral("porta non valida: «%1» (da 1 a 65535)").arg(Outside(f.Detail));
    case K::AddressTextAfterBracket:
        return QStringLiteral("testo inatteso dopo «]» in «%1»").arg(Outside(f.Detail));
    case K::AddressMissingBracket:
        return QStringLiteral("manca «]» in «%1»").arg(Outside(f.Detail));
    case K::AddressNoHost:
        return QStringLiteral("manca l'indirizzo del server in «%1»").arg(Outside(f.Detail));
    case K::NoHostGiven: return QStringLiteral("manca l'indirizzo del server");
    case K::AddressBlankInHost:
        return QStringLiteral("il nome del server «%1» non può contenere spazi")
            .arg(Outside(f.Detail));
    case K::AddressBadScheme:
        return QStringLiteral("indirizzo non supportato («%1»): usare ftp:// o ftps://")
            .arg(Outside(f.Detail));
    case K::AddressLoginOutsideUrl:
        return QStringLiteral("un nome utente va scritto in un URL: ftp://utente@server "
                              "(l'indirizzo non è stato usato)");
    case K::AddressAtAfterSlash:
        return QStringLiteral("una «@» dopo la prima «/» dell'URL: scrivere «/» nella password "
                              "come %2F (e «@» nel percorso come %40)");
    case K::UnknownHost:
        return QStringLiteral("server sconosciuto: %1").arg(Text(PrintableText(f.Host)));
    case K::InvalidIPv6Address:
        return QStringLiteral("indirizzo IPv6 non valido: %1").arg(Text(PrintableText(f.Host)));
    case K::HostLookupFailed: return QStringLiteral("ricerca del server non riuscita");
    case K::HostLookupTimedOut: return QStringLiteral("ricerca del server: tempo scaduto");
    case K::HostLookupCanceled: return QStringLiteral("ricerca del server annullata");
    case K::NullRemoteAddress: return QStringLiteral("manca l'indirizzo del server");
    case K::AlreadyConnected: return QStringLiteral("già connesso");
    case K::NotConnected: return QStringLiteral("non connesso al server");
    case K::ConnectionFailed:
        // Without a host there is no address to name, so the sentence stops short; Where would
        // print an empty name before the port. With a host but no error number, only the bracketed
        // reason is dropped.
        if (f.Host.empty())
            return QStringLiteral("connessione non riuscita");
        if (f.SystemError == 0)
            return QStringLiteral("connessione a %1 non riuscita").arg(Where(f));
        return QStringLiteral("connessione a %1 non riuscita (%2)").arg(Where(f), SocketReason(f));
    case K::ConnectionRefused: return QStringLiteral("connessione rifiutata da %1").arg(Where(f));
    case K::ConnectTimedOut:
        if (f.Host.empty())
            return QStringLiteral("tempo di connessione scaduto");
        return QStringLiteral("nessuna risposta da %1 entro %2 ms")
            .arg(Where(f), Num(f.Milliseconds));
    case K::ConnectionCanceled: return QStringLiteral("connessione annullata");
    case K::SocketsUnavailable:
        return QStringLiteral("la rete non è disponibile su questo computer");
    case K::SocketError: return SocketReason(f);
    case K::SocketDestroyed: return QStringLiteral("operazione interrotta: la finestra si chiude");
    case K::NoTimer: return QStringLiteral("errore interno del programma (timer)");
    case K::TimedOut:
        // The general sentence speaks of a missing reply, but here the server was to open a
        // connection. The limit is still shown in milliseconds.
        if (f.Awaited == TAwaited::DataConnection)
            return QStringLiteral("il server non ha aperto la connessione dati entro %1 ms")
                .arg(Num(f.Milliseconds));
        return QStringLiteral("nessuna risposta dal server entro %1 ms (si attendeva %2)")
            .arg(Num(f.Milliseconds), Awaited(f));
    case K::TimedOutMidReply:
        return QStringLiteral("il server ha lasciato a metà una risposta per %1 ms (si attendeva "
                              "%2)")
            .arg(Num(f.Milliseconds), Awaited(f));
    case K::ClosedByServer:
        return QStringLiteral("il server ha chiuso la connessione (si attendeva %1)")
            .arg(Awaited(f));
    // Bytes is the limit that the line or the whole reply went over, and the two kinds share one
    // sentence.
    case K::ReplyLineTooLong:
    case K::ReplyTooLong:
        return QStringLiteral("risposta del server più lunga di %1 byte (si attendeva %2)")
            .arg(Num(f.Bytes), Awaited(f));
    case K::ServerReply:
        // A refused login says so; the common refusals by their number, in Italian; the
        // server's own words after it.
        if (f.Reply.rfind("332", 0) == 0)
            return QStringLiteral("accesso rifiutato dal server: %1").arg(Outside(f.Reply));
        // Takes all replies but 332, which has no row in the table. "530 Login incorrect." becomes
        // "nome utente o password non accettati (risposta del server: 530 Login incorrect.)".
        return ItalianServerReply(f.Reply);
    case K::TransferRunning: return QStringLiteral("un trasferimento è già in corso");
    // Wherever a cancel was noticed, during the transfer, a send, a read, a wait for the source or
    // an accept, the person is told the same thing.
    case K::TransferCanceled:
    case K::SendAborted:
    case K::ReadLineAborted:
    case K::SourceWaitCanceled:
    case K::AcceptCanceled: return QStringLiteral("trasferimento annullato");
    case K::TransferTimedOut: return QStringLiteral("tempo del trasferimento scaduto");
    case K::DataConnectionNotMade: return QStringLiteral("impossibile aprire la connessione dati");
    case K::PassiveReplyUnreadable:
        return QStringLiteral("risposta al modo passivo illeggibile; %1").arg(ServerWords(f.Reply));
    case K::PassiveConnectFailed:
        // Words the inner failure by the same switch and appends it. The recursion ends at the
        // first cause that is not itself a wrapping kind.
        return QStringLiteral("connessione dati passiva non riuscita: %1").arg(Italian(CauseOf(f)));
    case K::ListingTooLong:
        return QStringLiteral("elenco dei file più lungo di %1 byte").arg(Num(f.Bytes));
    case K::ListingLineTimedOut:
        return QStringLiteral("nessuna riga intera dell'elenco dei file entro %1 ms")
            .arg(Num(f.Milliseconds));
    // The sentence promises that the local file is back as it was, so this kind may be reported
    // only once that has been done. Bytes is what arrived and OtherBytes what was announced.
    case K::MoreThanAnnounced:
        return QStringLiteral("ricevuti %1 byte, più dei %2 annunciati dal server: il file "
                              "locale è tornato com'era")
            .arg(Num(f.Bytes), Num(f.OtherBytes));
    // Bytes belongs to the local file and OtherBytes to the server's, as in the next kind. In
    // ServerHoldsOther the roles turn round: Bytes is what the server holds and OtherBytes what
    // was sent.
    case K::LocalShorter:
        return QStringLiteral("il file locale ha %1 byte, ma quello sul server ne ha %2: il file "
                              "è incompleto")
            .arg(Num(f.Bytes), Num(f.OtherBytes));
    case K::LocalLarger:
        return QStringLiteral("il file locale %1 (%2 byte) è più grande di quello sul server "
                              "(%3 byte)")
            .arg(FileName(f.File), Num(f.Bytes), Num(f.OtherBytes));
    case K::ServerHoldsOther:
        return QStringLiteral("il server conserva %1 byte di %2, ma ne sono stati inviati %3")
            .arg(Num(f.Bytes), FileName(f.File), Num(f.OtherBytes));
    // Algorithm and LocalDigest are shown unescaped, so they must hold the program's own values.
    // The server's digest is foreign text and goes through Outside.
    case K::ChecksumDiffers:
        return QStringLiteral("il file differisce da quello sul server (checksum %1 diverso: %2 "
                              "qui, %3 sul server)")
            .arg(Text(f.Algorithm), Text(f.LocalDigest), Outside(f.ServerDigest));
    // The byte positions are printed without grouping and the count with it. A checksum over bytes
    // 0-99999 after a transfer of 150000 reads "i byte 0-99999, ne sono stati trasferiti 150.000".
    case K::ChecksumOtherLength:
        return QStringLiteral("il file sul server ha un'altra lunghezza (il checksum %1 copre i "
                              "byte %2-%3, ne sono stati trasferiti %4)")
            .arg(Text(f.Algorithm), QString::number(f.FirstByte), QString::number(f.LastByte),
                 Num(f.Bytes));
    case K::RangeNotReset:
        return QStringLiteral("il server non ha annullato l'intervallo di byte; %1")
            .arg(ServerWords(f.Reply));
    case K::NotVerified:
        // Has a sentence of its own, since the general one would name the checksum twice. Other
        // causes are appended in their own words, as for a failed passive connection.
        if (f.Cause == K::ChecksumNotOffered)
            return QStringLiteral(
                "impossibile verificare il file: il server non offre un checksum");
        return QStringLiteral("impossibile verificare il file con il checksum del server: %1")
            .arg(Italian(CauseOf(f)));
    case K::ChecksumNotOffered: return QStringLiteral("il server non offre un checksum");
    case K::PartialChecksumNotOffered:
        return QStringLiteral("il server non sa calcolare il checksum di una parte del file");
    case K::ChecksumOptionRefused:
        return QStringLiteral("il server rifiuta il checksum %1; %2")
            .arg(Text(f.Algorithm), ServerWords(f.Reply));
    case K::RangeRefused:
        return QStringLiteral("il server rifiuta un intervallo di byte; %1")
            .arg(ServerWords(f.Reply));
    case K::ChecksumNotAnswered:
        return QStringLiteral("il server non ha dato il checksum (%1); %2")
            .arg(Outside(f.Command), ServerWords(f.Reply));
    case K::ChecksumMalformed:
        return QStringLiteral("risposta malformata a %1; %2")
            .arg(Outside(f.Command), ServerWords(f.Reply));
    // Two algorithm names meet here: Detail has the one the server named, escaped as foreign text,
    // and Algorithm the one asked for.
    case K::ChecksumOtherAlgorithm:
        return QStringLiteral("il server ha risposto con %1 invece di %2; %3")
            .arg(Outside(f.Detail), Text(f.Algorithm), ServerWords(f.Reply));
    // FirstByte and LastByte are the range the server answered for, and Bytes is how many were
    // asked for.
    case K::ChecksumOtherRange:
        return QStringLiteral("il checksum del server copre i byte %1-%2, non i %3 richiesti")
            .arg(QString::number(f.FirstByte), QString::number(f.LastByte), Num(f.Bytes));
    case K::ChecksumOtherFile:
        return QStringLiteral("il checksum del server è di un altro file; %1")
            .arg(ServerWords(f.Reply));
    case K::ChecksumWrongLength:
        return QStringLiteral("il checksum %1 del server ha una lunghezza sbagliata; %2")
            .arg(Text(f.Algorithm), ServerWords(f.Reply));
    case K::ChecksumNotInTime: return QStringLiteral("nessun checksum dal server in tempo");
    case K::SourceNotRereadable:
        return QStringLiteral("l'origine non è un file normale e non può essere riletta");
    case K::TargetNotRereadable:
        return QStringLiteral("il file è stato scritto direttamente in un dispositivo, una pipe "
                              "o l'uscita standard, che non si possono rileggere");
    case K::TlsSetupFailed:
        return QStringLiteral("impossibile preparare la cifratura (secondo la libreria TLS: %1)")
            .arg(Outside(f.Detail));
    case K::CaFileUnreadable:
        return QStringLiteral("impossibile leggere il file dei certificati %1 (secondo la "
                              "libreria TLS: %2)")
            .arg(FileName(f.File), Outside(f.Detail));
    case K::TlsHandshakeCanceled: return QStringLiteral("avvio della cifratura annullato");
    case K::TlsHandshakeTimedOut: return QStringLiteral("avvio della cifratura: tempo scaduto");
    case K::TlsHandshakeClosed:
        return QStringLiteral("avvio della cifratura non riuscito: il server ha chiuso la "
                              "connessione");
    case K::TlsRefused:
        return QStringLiteral("il server non offre la cifratura richiesta (%1)")
            .arg(ServerWords(f.Reply));
    case K::TlsDataRefused:
        return QStringLiteral("il server rifiuta le connessioni dati cifrate (%1)")
            .arg(ServerWords(f.Reply));
    case K::PlainLoginRefused:
        return QStringLiteral("accesso annullato: sarebbe avvenuto senza cifratura");
    case K::PlainDataRefused:
        return QStringLiteral("annullato: i dati sarebbero passati senza cifratura");
    // ServerDigest carries the certificate's fingerprint in this kind and the next, not a file's
    // checksum. Showing it lets the person compare it with one obtained in another way.
    case K::CertificateNotTrusted:
        return QStringLiteral("certificato del server %1 non attendibile (secondo la libreria "
                              "TLS: %2; impronta SHA-256 %3)")
            .arg(Text(PrintableText(f.Host)), Outside(f.Detail), Outside(f.ServerDigest));
    case K::CertificateNotPinned:
        return QStringLiteral("certificato del server %1 non attendibile: non è quello fissato "
                              "(impronta SHA-256 %2)")
            .arg(Text(PrintableText(f.Host)), Outside(f.ServerDigest));
    case K::BadFingerprint:
        return QStringLiteral("impronta SHA-256 non valida: %1").arg(Outside(f.Detail));
    case K::LocalFileDiffers:
        return QStringLiteral("il file locale %1 è diverso da quello sul server: lasciato com'è")
            .arg(FileName(f.File));
    case K::LocalFileUnproven:
        return QStringLiteral("il file locale %1 potrebbe non essere parte di quello sul server: "
                              "lasciato com'è")
            .arg(FileName(f.File));
    // In the kinds about listings, File is the entry and OtherFile the folder whose listing held
    // it.
    case K::RemoteNameUnsafe:
        return QStringLiteral("la voce «%1» dell'elenco di «%2» non è un semplice nome: saltata")
            .arg(FileName(f.File), FileName(f.OtherFile));
    case K::RemoteEntryTwice:
        return QStringLiteral("la voce «%1» compare due volte nell'elenco di «%2»: presa la prima")
            .arg(FileName(f.File), FileName(f.OtherFile));
    case K::RemoteLinkSkipped:
        return QStringLiteral("il collegamento «%1» sul server non è stato seguito")
            .arg(FileName(f.File));
    // The sentence names the folder before the line, so %2 stands ahead of %1. The arguments keep
    // the order of the other listing messages.
    case K::RemoteEntryUnreadable:
        return QStringLiteral("una riga dell'elenco di «%2» è illeggibile: «%1», saltata")
            .arg(FileName(f.File), FileName(f.OtherFile));
    // Bytes holds the depth in levels here, and in the next kind the largest number of files and
    // folders accepted.
    case K::TreeTooDeep:
        return QStringLiteral("la cartella «%1» è a %2 livelli di profondità: non vi si entra")
            .arg(FileName(f.File), ItalianNumber(f.Bytes));
    // Says that nothing was transferred, so the count has to be finished before the first file
    // moves.
    case K::TreeTooLarge:
        return QStringLiteral("l'albero contiene più di %1 file e cartelle: nulla è stato "
                              "trasferito")
            .arg(ItalianNumber(f.Bytes));
    case K::FolderNeedsRecursive: return QStringLiteral("%1 è una cartella").arg(FileName(f.File));
    case K::LocalLinkSkipped:
        return QStringLiteral("il collegamento %1 porta a una cartella o fuori dalla cartella "
                              "inviata: non seguito")
            .arg(FileName(f.File));
    case K::LocalEntrySkipped:
        return QStringLiteral("%1 non è né un file né una cartella: saltato").arg(FileName(f.File));
    case K::LocalFolderNotMade:
        return QStringLiteral("impossibile creare la cartella %1 (%2)")
            .arg(FileName(f.File), SystemReason(f.SystemError));
    // File is the folder that could not be made and OtherFile the item that was to go into it. The
    // reason for the folder itself is not repeated here.
    case K::FolderFailed:
        return QStringLiteral("la cartella «%1» non è stata creata, quindi «%2» non è stato "
                              "trasferito")
            .arg(FileName(f.File), FileName(f.OtherFile));
    // File holds the pattern that was searched for, not the name of an existing file.
    case K::NothingMatches:
        return QStringLiteral("nessun file corrisponde a «%1»").arg(FileName(f.File));
    // A notice rather than an error: the replacement did take place.
    case K::FileReplaced:
        return QStringLiteral("«%1» era diverso ed è stato sostituito").arg(FileName(f.File));
    // With both "get.bin" and "get.bin.part" on the server, the partial file of the first would
    // take the name of the second. File is the one not received, OtherFile the one in its way.
    case K::PartialNameTaken:
        return QStringLiteral("«%1» non è stato ricevuto: sul server c'è anche «%2», il nome che "
                              "prenderebbe il suo file parziale")
            .arg(FileName(f.File), FileName(f.OtherFile));
    }
    // Reached only by a Kind that no case handles, so the caller gets a sentence and not an empty
    // string.
    return QStringLiteral("errore interno del programma");
}

} // namespace

// The locale is fixed, so the result does not follow the user's settings: 150000 is "150.000"
// everywhere.
QString ItalianNumber(std::int64_t value) {
    return QLocale(QLocale::Italian, QLocale::Italy).toString(qlonglong(value));
}

QString ItalianReason(const TFailure& failure) {
    return Italian(failure);
}

QString ItalianServerReply(const std::string& reply) {
    // The meaning comes first and the server's words follow in brackets, so nothing the server
    // said is lost when the table's general meaning does not quite fit.
    if (const char* meaning = MeaningOfReply(reply))
        return QStringLiteral("%1 (%2)").arg(QString::fromUtf8(meaning), ServerWords(reply));
    return ServerWords(reply);
}
