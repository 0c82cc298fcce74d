"""Constants that the application asks for by name and compares as numbers."""

PRODUCT_ID = "Tamarack"
UNKNOWN_APPID = "com.pelbrook.unknown"

# Why an application is part of an install. The options sheet orders its rows by these numbers.
REASONS = {"MAIN": 1, "STEAM": 2, "OVERRIDE": 3, "DEPENDENCY": 4}
REASON_MAIN = REASONS["MAIN"]
REASON_STEAM = REASONS["STEAM"]
REASON_OVERRIDE = REASONS["OVERRIDE"]
REASON_DEPENDENCY = REASONS["DEPENDENCY"]

# The user's changes to the list of what is installed.
OVERRIDES = {"EXCLUDE": 1, "INCLUDE": 2}
OVERRIDE_EXCLUDE = OVERRIDES["EXCLUDE"]
OVERRIDE_INCLUDE = OVERRIDES["INCLUDE"]

# How well a bottle or template suits the chosen profile; the bottle step shows its groups in
# this numeric order (NONE is used alone, before any profile is chosen).
CATEGORIES = {"NONE": 0, "RECOMMENDED": 1, "COMPATIBLE": 2, "INCOMPATIBLE": 3}
CATEGORY_NONE = CATEGORIES["NONE"]
CATEGORY_RECOMMENDED = CATEGORIES["RECOMMENDED"]
CATEGORY_COMPATIBLE = CATEGORIES["COMPATIBLE"]
CATEGORY_INCOMPATIBLE = CATEGORIES["INCOMPATIBLE"]

# The package id of the engine's own HTML support, present in every bottle's installed list.
TQHTML_APPID = "com.pelbrook.q9.tqhtml"
