"""The install side of the engine: the profile catalog, recipe files and their signatures, the
analysis of a target bottle, the install task that the wizard drives, and the install engine
with its steps. `tqengine.api` is the face the application looks classes up on.

What the application reads, by key (attributes) or by calling an operation:
- profiles (`Q9Profiles.profilesSet().contentsDict`, appid -> profile): keys "appid", "name",
  "localized_names", "is_ranked", "is_application", "is_component", "is_for_current_product",
  "details_url", "contributors_html", "installation_notes", "post_install_url", "steam_id",
  "dependencies", "installers" (language -> installer), "installer_languages", and
  "app_profile" with "category" ("A/B"), "raw_category", "is_supported", "is_virtual",
  "description", "download_urls", "download_page_urls", "medal_rating" (-1..5), "medal_date";
- `InstallTask`: keys "bottlename" (settable), "bottles", "templates", "target_bottle",
  "targetBottleRequested", "newBottleName", "newBottleNameRequested", "installerSource",
  "installerDownloadSource", "installWithSteam", "installerLocale", "dependency_overrides",
  "installationNotes", "post_install_url", "profile", "profiles", "virtual",
  "show_untested_apps" (settable); its operations keep their selectors; callbacks reach the
  delegate through `observers.call_delegate`, and "canInstall" changes through the key notices;
- `TargetBottle`: `getCategory()`; keys "analyzed", "reasons" (appid -> [reason, parent or
  None]), "installers" (appid -> installer), "missing", "name", "bottle", "template";
- `Engine`: `sortedTasks()`, `sortedRunnable()`, `schedule_(step)`, `allDone()`, key "logfile";
  its steps: `main()`, `done()`, `canCancel()`, `cancel()`, `createsBottle()`, keys "label",
  "needs_download", "size", "downloaded" (only download steps have sizes), "error"; download
  steps also "url", "installers_dir", "aiecore.name", "aiecore.state.install_source" (settable),
  `getSuggestedFilename_(name)`, `setInstallerFile_(path)`.
"""
