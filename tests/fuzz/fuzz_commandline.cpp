// The command's batch lines and option values: a line splits into words like a shell would, the
// words quoted again split into the same words, and the option parser takes any words without a
// crash, giving a reason whenever it refuses them.
#include "optionparser.h"
#include "shellwords.h"

#include <cstdint>
#include <cstdlib>

namespace {

QString quoted(const QString& word)
{
    QString text = word;
    text.replace(QLatin1String("'"), QLatin1String("'\\''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString line = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    QStringList words;
    QString why;
    if (!ShellWords::split(line, &words, &why)) {
        if (why.isEmpty())
            std::abort();
        // The option values alone, as one word each after a kind and two paths.
        words = QStringList {QStringLiteral("pdf"), QStringLiteral("in.html"), QStringLiteral("out.pdf")}
            + line.split(QLatin1Char('\n'));
    } else {
        QStringList quotedWords;
        for (const QString& word : words)
            quotedWords << quoted(word);
        QStringList again;
        if (!ShellWords::split(quotedWords.join(QLatin1Char(' ')), &again, &why) || again != words)
            std::abort();
    }
    OptionParser parser;
    ConversionRequest request;
    if (!parser.parse(words, &request) && parser.errorText().isEmpty())
        std::abort();
    return 0;
}
