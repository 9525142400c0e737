/*
 * Builds a bash completion script for platen from its own option data. readModel() joins the help
 * outline with the option table into a Model of command words, options per command and value
 * rules, and three generators each turn that Model into one stage of the _platen shell function.
 * In the generated script the stages run in order: find the command word, complete the value of
 * the previous option, then offer options or files. Each stage may return early, so a later one
 * runs only when earlier ones offered nothing.
 */
#include "bashcompletion.h"

#include "helpoutline.h"
#include "optionchoices.h"
#include "optionparser.h"
#include "optiontable.h"

#include <QMap>

namespace {

// How the word after an option is completed.
struct ValueRule {
    QStringList choices;
    bool files = false;
    bool folders = false;
    // "[=PATH]": the value can only follow joined with '=', never as the next word.
    bool joinedOnly = false;
};

// Choices win over guesses from the value name; without them a name containing DIR completes
// folders, else one with PATH or FILE completes files, so "OUTDIR" gives folders, "FILE" gives
// files, and anything else offers nothing.
ValueRule ruleFor(const QString& valueName, const QStringList& choices)
{
    ValueRule rule;
    rule.choices = choices;
    rule.joinedOnly = valueName.startsWith(QLatin1Char('['));
    if (choices.isEmpty()) {
        rule.folders = valueName.contains(QLatin1String("DIR"));
        rule.files = !rule.folders && (valueName.contains(QLatin1String("PATH")) || valueName.contains(QLatin1String("FILE")));
    }
    return rule;
}

QString dashed(const QString& name)
{
    // One-character names get a single dash, so "o" becomes "-o" and "output" becomes "--output".
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

// Only names made of plain characters reach the script; anything else would need quoting.
bool plainWord(const QString& word)
{
    for (const QChar c : word) {
        if (!(c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char('.')))
            return false;
    }
    return !word.isEmpty();
}

QString words(const QStringList& list)
{
    // Drops non-plain and repeated words while keeping the first order, so the result can sit
    // inside single quotes in the script.
    QStringList plain;
    for (const QString& word : list) {
        if (plainWord(word) && !plain.contains(word))
            plain << word;
    }
    return plain.join(QLatin1Char(' '));
}

// What the script knows: the command words, the options of each, and how option values complete.
struct Model {
    QStringList commandWords;
    QStringList programOptions;
    QMap<QString, QStringList> optionsOf;
    QMap<QString, ValueRule> valueRules;
};

Model readModel()
{
    const HelpOutline outline = HelpOutline::read(OptionParser::helpText(), optionSections());
    Model model;
    model.commandWords = outline.commandWords;
    QStringList otherCommands;
    for (const QString& word : outline.commandWords) {
        OutputKind kind;
        // Only words that kindFromWord maps to an OutputKind take options from the table, each
        // under its last name where the entry's kinds bitmask has that kind's bit; the other words
        // get options from the help sections below.
        if (!OptionParser::kindFromWord(word, &kind)) {
            otherCommands << word;
            continue;
        }
        for (const OptionEntry& entry : optionTable()) {
            if (entry.kinds & kindBit(kind))
                model.optionsOf[word] << dashed(entry.names.last());
        }
    }
    for (const OptionEntry& entry : optionTable()) {
        if (entry.arity == OptionEntry::Arity::Flag)
            continue;
        // Every name of a valued option maps to the same rule, so short and long spellings
        // complete alike.
        for (const QString& name : entry.names)
            model.valueRules.insert(dashed(name), ruleFor(entry.valueName, valueChoices(entry)));
    }
    for (const HelpOutline::Section& section : outline.sections) {
        // A section that names no command word is about every command that is not a conversion.
        const QStringList commands = section.command.isEmpty() ? otherCommands : QStringList(section.command);
        for (const HelpOutline::Option& option : section.options) {
            // Only the last name of each help option is offered, while every one of its names gets
            // a value rule.
            for (const QString& command : commands)
                model.optionsOf[command] << option.names.last();
            if (!option.valueName.isEmpty()) {
                for (const QString& name : option.names)
                    model.valueRules.insert(name, ruleFor(option.valueName, QStringList()));
            }
        }
    }
    for (const HelpOutline::Option& option : outline.programOptions)
        model.programOptions << option.names.last();
    return model;
}

// Finds the command word, skipping options and their values; before one, offers the command words.
QString commandWordStep(const Model& model)
{
    QString out = QStringLiteral(
        "    # The command word is the first word that is neither an option nor an option's value.\n"
        "    local command='' i\n"
        "    for ((i = 1; i < cword; i++)); do\n"
        "        case ${words[i]} in\n"
        "            --) break ;;\n");
    QStringList takingNextWord;
    // An option whose value can be the next word makes the scan skip that word, so in "--opt value
    // cmd" the value is not taken for the command.
    for (auto it = model.valueRules.constBegin(); it != model.valueRules.constEnd(); ++it) {
        if (!it.value().joinedOnly)
            takingNextWord << it.key();
    }
    if (!takingNextWord.isEmpty())
        out += QStringLiteral("            %1) ((i++)) ;;\n").arg(takingNextWord.join(QLatin1Char('|')));
    // The arm for value-taking options is written before "-*" because bash takes the first
    // matching pattern.
    out += QStringLiteral(
        "            -*) ;;\n"
        "            *) command=${words[i]}; break ;;\n"
        "        esac\n"
        "    done\n"
        "    if [[ -z $command ]]; then\n"
        "        COMPREPLY=($(compgen -W '%1 %2' -- \"$cur\"))\n"
        "        return\n"
        "    fi\n")
               .arg(words(model.commandWords), words(model.programOptions));
    return out;
}

// The word after a valued option: one case per kind of value (the same choices, files, folders, or
// nothing to offer for a free value).
QString valueStep(const Model& model)
{
    // Options are grouped by the bash action they produce, so options sharing a completion share
    // one case arm; a free value has an empty action and its arm just returns, offering nothing.
    QMap<QString, QStringList> namesByAction;
    QMap<QString, QStringList> joinedNamesByAction;
    for (auto it = model.valueRules.constBegin(); it != model.valueRules.constEnd(); ++it) {
        const ValueRule& rule = it.value();
        QString action;
        // Joined-only options go into a separate table that is matched only when split is set,
        // since their value never stands as a word of its own.
        if (!rule.choices.isEmpty())
            action = QStringLiteral("COMPREPLY=($(compgen -W '%1' -- \"$cur\"))").arg(words(rule.choices));
        else if (rule.folders)
            action = QStringLiteral("_filedir -d");
        else if (rule.files)
            action = QStringLiteral("_filedir");
        (rule.joinedOnly ? joinedNamesByAction : namesByAction)[action] << it.key();
    }
    const auto cases = [](const QMap<QString, QStringList>& byAction, const QString& indent) {
        QString text;
        for (auto it = byAction.constBegin(); it != byAction.constEnd(); ++it) {
            text += indent + QStringLiteral("    %1)\n").arg(it.value().join(QLatin1Char('|')));
            if (!it.key().isEmpty())
                text += indent + QStringLiteral("        %1\n").arg(it.key());
            text += indent + QStringLiteral("        return ;;\n");
        }
        return text;
    };
    QString out;
    if (!joinedNamesByAction.isEmpty()) {
        out += QStringLiteral("    if $split; then\n        case $prev in\n");
        out += cases(joinedNamesByAction, QStringLiteral("        "));
        out += QStringLiteral("        esac\n    fi\n");
    }
    out += QStringLiteral("    case $prev in\n") + cases(namesByAction, QStringLiteral("    "));
    // A word split at '=' whose option matched no arm still ends here, so neither options nor
    // files are offered for it.
    out += QStringLiteral(
        "    esac\n"
        "    $split && return\n");
    return out;
}

// An option of the command word, or else a file (INPUT, OUTPUT, JOBS; past "--" always a file).
QString wordStep(const Model& model)
{
    // Once "--" appears before the cursor every later word completes as a file; otherwise a dash
    // offers the command's options plus the program options.
    QString out = QStringLiteral(
        "    for ((i = 1; i < cword; i++)); do\n"
        "        [[ ${words[i]} == -- ]] && { _filedir; return; }\n"
        "    done\n"
        "    if [[ $cur == -* ]]; then\n"
        "        local options=''\n"
        "        case $command in\n");
    // A command word with no arm leaves options empty, so only the program options are offered for
    // it.
    for (auto it = model.optionsOf.constBegin(); it != model.optionsOf.constEnd(); ++it)
        out += QStringLiteral("            %1) options='%2' ;;\n").arg(it.key(), words(it.value()));
    out += QStringLiteral(
        "        esac\n"
        "        COMPREPLY=($(compgen -W \"$options %1\" -- \"$cur\"))\n"
        "        return\n"
        "    fi\n"
        "    # Addresses are left to the person: the shell cannot know them.\n"
        "    _filedir\n")
               .arg(words(model.programOptions));
    return out;
}

}

namespace BashCompletion {

QString script()
{
    const Model model = readModel();
    // The -s flag of _init_completion splits "--opt=value" and sets split, which the value stage
    // reads; the closing complete line ties _platen to the platen command.
    return QStringLiteral("# bash completion for platen, generated from its options by `platen --help-bash-completion`.\n"
                          "_platen()\n"
                          "{\n"
                          "    local cur prev words cword split\n"
                          "    _init_completion -s || return\n"
                          "\n")
        + commandWordStep(model) + QLatin1Char('\n') + valueStep(model) + QLatin1Char('\n') + wordStep(model)
        + QStringLiteral("} &&\n"
                         "    complete -F _platen platen\n");
}

}
