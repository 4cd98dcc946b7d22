#include "FailureReason.h"

#include "FtpReply.h"

#include <QRegularExpression>

namespace {

struct Translation {
    const char* pattern; // a regular expression over the English message
    const char* italian; // %1, %2... the pattern's groups
};

// The messages the client and the socket layer raise, most specific first.
const Translation Translations[] = {
    {R"(^Unknown host '(.*)'$)", "server sconosciuto: %1"},
    {R"(^No host given$)", "manca l'indirizzo del server"},
    {R"(^Invalid IPv6 address '(.*)'$)", "indirizzo IPv6 non valido: %1"},
    {R"(^Connection refused by '(.*)' port (\d+)$)", "connessione rifiutata da %1, porta %2"},
    {R"(^Connection to '(.*)' port (\d+) failed)", "connessione a %1, porta %2, non riuscita"},
    {R"(^Timed out after (\d+) ms connecting to '(.*)' port (\d+)$)",
     "nessuna risposta da %2, porta %3, entro %1 ms"},
    {R"(^Timed out after (\d+) ms waiting for the server's data connection)",
     "il server non ha aperto la connessione dati entro %1 ms"},
    {R"(^Timed out after (\d+) ms waiting for)", "nessuna risposta dal server entro %1 ms"},
    {R"(^Connection closed by the server)", "il server ha chiuso la connessione"},
    {R"(^TLS required, but the server refused AUTH TLS: (.*)$)",
     "il server non offre la cifratura richiesta (%1)"},
    {R"(^Certificate of (.*) not trusted)", "certificato del server %1 non attendibile"},
    {R"(^Login canceled)", "accesso annullato: sarebbe avvenuto senza cifratura"},
    // Not a server's reply ("550 name: Permission denied"), which speaks of its own files.
    {R"(^(?:Cannot open file )?(?!\d{3} )(.*): (No such file or directory|Permission denied|Is a directory)$)",
     "impossibile leggere il file %1 (%2)"},
    {R"(^Cannot (?:create|write) file (.*)$)", "impossibile scrivere il file %1"},
    {R"(^The server holds (\d+) bytes of (.*), but (\d+) bytes were sent$)",
     "il server conserva %1 byte di %2, ma ne sono stati inviati %3"},
    {R"(^(\S+) checksum differs: local ([0-9a-f]+), server ([0-9a-f]+)$)",
     "il file differisce da quello sul server (checksum %1 diverso: %2 qui, %3 sul server)"},
    {R"(^The server's (\S+) checksum covers bytes (\d+)-(\d+) of (.*), but (\d+) bytes were moved$)",
     "il file sul server ha un'altra lunghezza (il checksum %1 copre i byte %2-%3, ne sono "
     "stati trasferiti %5)"},
    {R"(^'(.*)' names no file to receive$)", "«%1» non indica un file da ricevere"},
    {R"(^The file name '(.*)' is too long for a local file)",
     "il nome del file «%1» è troppo lungo per un file locale"},
    {R"(^The file name '(.*)' holds a zero byte$)", "il nome del file contiene un carattere nullo"},
    {R"(^Cannot rename (.*) to (.*): (.*)$)", "impossibile rinominare %1 in %2 (%3)"},
    {R"(^Received (\d+) bytes, more than the (\d+) bytes the server announced$)",
     "ricevuti %1 byte, più dei %2 annunciati dal server: il file locale è tornato com'era"},
    {R"(^The local file holds (\d+) bytes, but the remote file has (\d+)$)",
     "il file locale ha %1 byte, ma quello sul server ne ha %2"},
    {R"(^A user name goes in a URL)", "un nome utente va scritto in un URL: ftp://utente@server"},
    {R"(^An '@' after the first '/' of the URL)",
     "una «@» dopo la prima «/» dell'URL: scrivere «/» nella password come %2F"},
    {R"(^Not verified: the server offers no checksum)",
     "impossibile verificare il file: il server non offre un checksum"},
    {R"(^Not verified: (.*)$)", "impossibile verificare il file con il checksum del server: %1"},
    {R"(^Transfer canceled$|^Socket send aborted$)", "trasferimento annullato"},
    {R"(^Invalid port)", "porta non valida (da 1 a 65535)"},
    {R"(^Unsupported scheme)", "indirizzo non supportato: usare ftp:// o ftps://"},
    {R"(^Blanks in the host)", "il nome del server non può contenere spazi"},
    {R"(^Invalid character)", "carattere non ammesso (a capo o NUL) nell'indirizzo o nei nomi"},
    {R"(^No host in|^Missing '\]')", "manca l'indirizzo del server"},
};

// %1, %2... replaced by the groups in one pass: a group's own text may hold "%2" (a file name,
// an IPv6 zone) and stays as it is.
QString Substituted(const QString& italian, const QRegularExpressionMatch& match) {
    QString out;
    for (qsizetype at = 0; at < italian.size(); ++at) {
        const QChar c = italian[at];
        if (c == u'%' && at + 1 < italian.size() && italian[at + 1].isDigit()) {
            const int group = italian[at + 1].digitValue();
            if (group >= 1 && group <= match.lastCapturedIndex()) {
                out += match.captured(group);
                ++at;
                continue;
            }
        }
        out += c;
    }
    return out;
}

} // namespace

QString ItalianReason(const std::string& message) {
    // Server text may hold control characters; a reply keeps its number, which says much.
    const QString text = QString::fromUtf8(PrintableText(message).c_str());
    for (const Translation& t : Translations) {
        const QRegularExpressionMatch match = QRegularExpression(QString::fromUtf8(t.pattern)).match(text);
        if (!match.hasMatch())
            continue;
        return Substituted(QString::fromUtf8(t.italian), match);
    }
    if (!text.isEmpty() && text.front().isDigit() && text.size() > 3 && text[3] == u' ') {
        // A reply: a refused login says so, anything else is the server's own word.
        if (text.startsWith(QLatin1String("530")) || text.startsWith(QLatin1String("332")))
            return QStringLiteral("accesso rifiutato dal server: %1").arg(text);
        return QStringLiteral("risposta del server: %1").arg(text);
    }
    return QStringLiteral("motivo: %1").arg(text);
}
