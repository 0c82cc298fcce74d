# Main script of the Tamarack engine: defines the classes that the application looks up by name.
from tqengine.api import (AppDetector, BottleManagement, BottleQuery, BottleWrapper,  # noqa: F401
                          CDDetector, Engine, InstallTask, Q9Profiles, TamarackConfig, TQMenu,
                          TQSetup, TQUtils)
