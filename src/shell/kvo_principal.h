#pragma once

#include <QBrush>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QTimer>
#include <QToolBar>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/date.h"
#include "shell/backup_schedule.h"
#include "shell/rights_tree.h"

class QAction;
class QMenu;
class QPainter;

namespace noravik::ui {
class WindowRegistry;
}

namespace noravik::shell {

class UserSession;

// Draws the desktop picture over `area` for a position of [DESKTOP] Position: "Normal" as it is from the
// top left, "Centrado" centred, "Mosaico" tiled, "Expandir" stretched over the area; any other
// position as "Normal".
void drawDesktopImage(QPainter& painter, const QRect& area, const QImage& image, const std::string& position);

// The main window: the menu bar and tool bar, each item with the right that governs it and the
// condition that enables it, the MDI area the windows open in, and the status bar.
class KvoPrincipal : public QMainWindow {
  Q_OBJECT
 public:
  KvoPrincipal(ui::WindowRegistry& registry, UserSession& session, QWidget* parent = nullptr);

  QMdiArea* oMdi;
  QToolBar* oToolBar;
  QLabel* oPanNotice;
  QLabel* oPanUser;
  QLabel* oPanEnterprise;
  QLabel* oPanData;  // the workstation: network user and IPv4 address
  QLabel* oPanDate;
  QLabel* oTBUpdate;  // the version
  QLabel* oPanBackup;
  QTimer* oTimerBackup;
  // Follows the working date past midnight (foundation::workingDate) and shows it.
  QTimer* oTimerFecha;

  void BarMenu();
  // Lists the open windows at the foot of the "Ventanas" menu, the active one checked.
  void ListWindows(QMenu* windows);
  void ButtonBar();
  // Enables every menu item and every tool by its condition and right, as they hold now.
  void MenuState();
  void BarState();
  // Opens a window class through the registry; the menus are evaluated again afterwards.
  QWidget* Launch(const std::string& windowClass);
  // Ends the program (asking first when CONFIG_Salir is on); false when the user stayed.
  bool Salir();
  // Another user logs in on this workstation.
  void CambiaUsuario();
  // "Cambiar Contraseña": the logged-in user's own password, after the current one.
  void CambiaContrasena();
  // The user's name and level and the company in the status bar.
  void ShowUser();
  // Another company of the installation: its window ("TEmpresas", registered by the companies' folder)
  // chooses it and makes the switch (the chosen company's settings and tables in place of these, or
  // these kept when it cannot open them). Cancelling keeps the current company.
  void EmpresaSelecciona();
  // The working-date dialog; a date applied becomes the working date.
  void SysDate();
  // The text of "Información del Sistema...".
  std::string AppInfo() const;
  // The company in the caption and the status bar, its desktop picture, and the menus for it (after a
  // company switch).
  void ShowCompany();
  // The MDI area's background: the picture of DESKTOP_Image (a relative name starts from the system
  // folder) drawn by DESKTOP_Position; the plain background when it is empty or no picture.
  void DesktopImage();

  // Schedules the backup for a user who holds right 268 (the BACKUP_Timer setting); stops it for
  // others.
  void StartBackupTimer();
  // One tick of the backup timer at `now`: opens the backup window when it is due.
  void BackupTick(const core::Timestamp& now);

  // The calculator (menu and F9).
  void Calculadora();

  // The system update from the maker's server (supervisor only, no window open).
  void ActualizaSistema();
  QAction* oNovelta = nullptr;  // "¡Nueva Versión!" when the check at start found one

  // The rights rows of the menu, the tool bar and the extra controls, for the users window.
  std::vector<RightsRow> MenuRights() const;
  std::vector<RightsRow> BarRights() const;
  static std::vector<RightsRow> ControlAccesos();
  // The whole tree the users window shows: the menu, the tool bar's rows under their items and the
  // extra controls (Otros Controles).
  std::vector<RightsRow> RightsTree() const;

  // Every menu item and tool (tools as "Barra: <text>"), without "&", in the order they were built,
  // with whether it is enabled now.
  std::vector<std::pair<std::string, bool>> ItemStates() const;

  // The menu item or tool with that text (without "&"), searched through every menu; nullptr when
  // there is none.
  QAction* findItem(const QString& caption) const;
  // The same among the tool bar's items and their drop-down menus.
  QAction* findTool(const QString& caption) const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  struct Item {
    QAction* action;
    std::function<bool()> condition;
    int right = 0;
    std::string windowClass;  // opened through the registry; empty for the window's own actions
    int depth = 1;
    bool tool = false;
    std::string group;  // tools: the group name of the rights list
    // A tool with a drop-down stays enabled by its own right (its menu is reached through it) and
    // opens its window only for a user who may open that window.
    QMenu* dropDown = nullptr;
    // The rights of the nodes above the item where the users window shows it (its menus; for a tool,
    // the menu item it is placed under; for a drop-down item, its tool): each must be held too.
    std::vector<int> guards{};
    size_t menuRow = SIZE_MAX;  // menu items: their row of the menu's rights rows
    size_t owner = SIZE_MAX;    // drop-down items: the index of their tool
  };

  // Adds an item; its action re-checks condition and right when triggered and refuses if they fail.
  QAction* addItem(QMenu* menu, const QString& caption, std::function<bool()> condition, int right,
                   std::string windowClass, std::function<void()> run = {}, int depth = 2);
  bool allowed(const Item& item) const;
  // The user may open the item's window: its class's own right, when it has one, is held too.
  bool mayOpen(const Item& item) const;
  void runItem(size_t index, const std::function<void()>& run);
  // The first right the user lacks for the item (its own, its nodes', or for a tool the tick of its
  // window's menu item); 0 when none is missing or the user is a supervisor.
  int lackingRight(const Item& item) const;
  // For a tool: the right of its window's menu item when the user lacks it; else 0.
  int windowRefused(const Item& item) const;
  // Works out every item's nodes and every window's right from the menus and the tool bar.
  void governRights();
  void closeEverything();
  // The caption and the company, data-folder and working-date panels.
  void showCompanyPanels();

  ui::WindowRegistry& registry_;
  UserSession& session_;
  std::vector<Item> items_;
  std::vector<RightsRow> menuRows_;
  std::vector<QAction*> windowList_;  // the open windows listed under "Ventanas"
  // For each window class a menu item opens, the tick that item shows in the rights tree (0: none).
  std::map<std::string, int> windowRights_;
  // The MDI area's background drawn at its size.
  void paintDesktop();
  QBrush plainDesktop_;
  QImage desktopImage_;
  std::string desktopPosition_;
  std::unique_ptr<BackupSchedule> backup_;
  bool closed_ = false;
  // The provider's menu: its caption names the provider in use, its tip the switch that enables it.
  QAction* pacMenu_ = nullptr;
};

}  // namespace noravik::shell
