"""`TargetBottle`: a bottle, or a template for a new bottle, as the install task sees it for
the chosen profile: its category and the analysis of an install into it."""

import threading

from . import constants


class TargetBottle(object):
    def __init__(self, name, wrapper=None, template=None):
        self.name = name                # bottle name; the template id for a template
        self.bottle = wrapper           # the BottleWrapper, None for a template
        self.template = template
        self.is_template = wrapper is None
        self._lock = threading.Lock()
        self._category = constants.CATEGORY_NONE
        self._analysis = None
        self.installed = {}             # appid -> record, from the bottle's installed packages

    def __repr__(self):
        return "<TargetBottle %s%s>" % ("template " if self.is_template else "", self.name)

    def getCategory(self):
        return self._category

    @property
    def category(self):
        return self._category

    def set_category(self, category):
        self._category = category

    @property
    def analyzed(self):
        return self._analysis is not None

    @property
    def reasons(self):
        a = self._analysis
        return {k: list(v) for k, v in a.reasons.items()} if a is not None else {}

    @property
    def installers(self):
        a = self._analysis
        return dict(a.installers) if a is not None else {}

    @property
    def missing(self):
        a = self._analysis
        return list(a.missing) if a is not None else []

    @property
    def analysis(self):
        return self._analysis

    def set_analysis(self, analysis):
        self._analysis = analysis
