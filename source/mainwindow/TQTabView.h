// A tab view that keeps a minimum width: as wide as its tabs, when its tabs run along the top
// or bottom edge. Layouts of older releases of the toolkit could squeeze such a view below the
// width of its tabs; the view then adds the minimum itself and renews it whenever the tabs, the
// tab position, the font, the size or the truncation of labels change. On the layout of this
// release (layoutVersion() above 1187) a tab bar already keeps its own width and the view
// behaves exactly like QTabWidget.
#pragma once

#include <QTabWidget>

#include <optional>

class TQTabView : public QTabWidget
{
    Q_OBJECT
public:
    explicit TQTabView(QWidget *parent = nullptr);

    // The minimum width the view added itself, or none.
    std::optional<int> widthConstraint() const { return m_widthConstraint; }
    void setWidthConstraint(std::optional<int> width);

    void updateConstraints();

    int addTabViewItem(QWidget *page, const QString &label);
    int insertTabViewItemAtIndex(QWidget *page, const QString &label, int index);
    void removeTabViewItem(int index);
    void setTabViewType(QTabWidget::TabPosition position);
    void setFont(const QFont &font);
    void setAllowsTruncatedLabels(bool allows);

    // The toolkit's layout release (1187 and older need the minimum); tests may pretend another.
    static int layoutVersion();
    static void setLayoutVersionForTesting(int version);

private:
    void needsUpdateConstraints();
    std::optional<int> m_widthConstraint;
};
