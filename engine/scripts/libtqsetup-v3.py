# Main script of the Tamarack engine: defines the classes that the application looks up by name.
from tqengine.api import (AppDetector, BottleManagement, BottleQuery, BottleWrapper,  # noqa: F401
                          CDDetector, Engine, InstallTask, Q9Profiles, TamarackConfig, TQMenu,
                          TQSetup, TQUtils)
from tqengine import leftovers  # noqa: E402

# What a killed tool left behind (a partial archive, a staging folder) goes when the engine starts.
leftovers.sweep()
