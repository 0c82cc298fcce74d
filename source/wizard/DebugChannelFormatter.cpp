#include "DebugChannelFormatter.h"

#include "TQLog.h"

#include <QLineEdit>

DebugChannelFormatter::DebugChannelFormatter(QObject *parent) : QObject(parent) {}

QString DebugChannelFormatter::sanitizedString(const QString &string)
{
    QString out = string;
    for (QChar &c : out)
        if (c.isSpace() || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(',');
    while (out.contains(QStringLiteral(",,")))
        out.replace(QStringLiteral(",,"), QStringLiteral(","));
    QString kept;
    kept.reserve(out.size());
    for (const QChar c : out) {
        const char16_t u = c.unicode();
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' ||
            u == ',' || u == '+' || u == '-')
            kept += c;
    }
    return kept;
}

DebugChannelFormatter::Edit DebugChannelFormatter::isPartialStringValid(const QString &proposed,
                                                                        Range proposedSelection,
                                                                        const QString &original,
                                                                        Range originalSelection)
{
    const int n = std::clamp(originalSelection.location, 0, int(original.size()));
    const int k = std::clamp(originalSelection.length, 0, int(original.size()) - n);
    const int a = std::clamp(int(proposed.size() - original.size() + k), 0, int(proposed.size()) - std::min(n, int(proposed.size())));
    int h = proposedSelection.location;
    const int l = proposedSelection.length;

    const QString prefix = sanitizedString(proposed.left(n));
    int selectionStart = h;
    if (h >= n)
        selectionStart += int(prefix.size()) - n;
    const QString suffix = sanitizedString(proposed.mid(n + a));

    QString middle;
    Range selection{selectionStart, l};
    if (a == 0) {
        middle.clear();
    } else {
        QString g = sanitizedString(proposed.mid(n, a));
        if (!g.isEmpty() && !prefix.isEmpty() && g.startsWith(QLatin1Char(',')) && prefix.endsWith(QLatin1Char(',')))
            g.remove(0, 1);
        if (!g.isEmpty() && !suffix.isEmpty() && g.endsWith(QLatin1Char(',')) && suffix.startsWith(QLatin1Char(',')))
            g.chop(1);
        if (!g.isEmpty() || k == 0) {
            if (h < n + a) {
                if (h == n && l == a)
                    selection = Range{int(prefix.size()), int(g.size())};
                else
                    selection = Range{int(prefix.size() + g.size()), 0};
            } else {
                selection = Range{selectionStart + int(g.size()) - a, l};
            }
            middle = g;
        } else {
            // Nothing of the replacement is kept: the replaced text comes back, selected.
            middle = original.mid(n, k);
            selection = Range{int(prefix.size()), int(middle.size())};
        }
    }
    const QString text = prefix + middle + suffix;
    if (selection.location < 0 || selection.location + selection.length > text.size()) {
        TQLog("new selection range extends beyond end of new string\n");
        selection = Range{int(text.size()), 0};
    }
    if (text == proposed && selection == proposedSelection)
        return Edit{true, proposed, proposedSelection};
    return Edit{false, text, selection};
}

void DebugChannelFormatter::attachToField(QLineEdit *field)
{
    m_field = field;
    connect(field, &QLineEdit::selectionChanged, this, &DebugChannelFormatter::remember);
    connect(field, &QLineEdit::cursorPositionChanged, this, [this](int, int) {
        if (!m_rewriting && m_field && m_field->text() == m_text)
            remember();
    });
    connect(field, &QLineEdit::textEdited, this, &DebugChannelFormatter::edited);
    // Text set by code is taken as it is.
    connect(field, &QLineEdit::textChanged, this, [this] {
        if (!m_rewriting && m_field && !m_field->isModified())
            remember();
    });
    remember();
}

void DebugChannelFormatter::remember()
{
    if (!m_field || m_rewriting)
        return;
    if (m_field->text() != m_text && m_field->isModified())
        return; // an edit in progress: edited() looks at it first
    m_text = m_field->text();
    if (m_field->hasSelectedText())
        m_selection = Range{m_field->selectionStart(), int(m_field->selectedText().size())};
    else
        m_selection = Range{m_field->cursorPosition(), 0};
}

void DebugChannelFormatter::edited()
{
    if (!m_field || m_rewriting)
        return;
    const QString proposed = m_field->text();
    Range original = m_selection;
    // Without a selection, the characters the edit replaced are what differs (a deletion
    // takes the character before or after the caret).
    if (original.length == 0) {
        int prefix = 0;
        const int limit = int(std::min(m_text.size(), proposed.size()));
        while (prefix < limit && m_text[prefix] == proposed[prefix])
            prefix++;
        prefix = std::min(prefix, original.location);
        int suffix = 0;
        while (suffix < int(m_text.size()) - prefix && suffix < int(proposed.size()) - prefix &&
               m_text[m_text.size() - 1 - suffix] == proposed[proposed.size() - 1 - suffix])
            suffix++;
        original = Range{prefix, int(m_text.size()) - prefix - suffix};
    }
    const Range proposedSelection = m_field->hasSelectedText()
                                        ? Range{m_field->selectionStart(), int(m_field->selectedText().size())}
                                        : Range{m_field->cursorPosition(), 0};
    const Edit edit = isPartialStringValid(proposed, proposedSelection, m_text, original);
    if (!edit.valid) {
        m_rewriting = true;
        m_field->setText(edit.text);
        m_field->setModified(true);
        if (edit.selection.length > 0)
            m_field->setSelection(edit.selection.location, edit.selection.length);
        else
            m_field->setCursorPosition(edit.selection.location);
        m_rewriting = false;
    }
    m_text = m_field->text();
    m_selection = edit.valid ? proposedSelection : edit.selection;
}
