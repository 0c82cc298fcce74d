# The Trellis Launcher's own engine script: reads a recipe file far enough to tell which
# products it is meant for and which program it installs by default. Whether the recipe is
# trusted is the product application's question, asked when it loads the recipe; nothing here
# trusts, keeps or runs anything from the file.
from tqengine.install import catalog, container
from tqengine.install.records import Record


class TrellisLauncherPythonHelper(object):
    @classmethod
    def q9pFileWithPath_(cls, path):
        """The recipe as {"profiles": [{"appid", "name", "tqversions": {"product": [...]}}],
        "autorun": appid}; raises ValueError with the reason when the file is no recipe."""
        try:
            data, _signature = container.read_members(str(path))
            parsed = catalog.parse(data)
        except (container.ContainerError, catalog.CatalogError) as e:
            raise ValueError(str(e))
        profiles = [Record(appid=p.appid, name=p.name,
                           tqversions=Record(product=list(p.products)))
                    for p in parsed.profiles.values()]
        return Record(profiles=profiles, autorun=(parsed.autorun or {}).get("appid") or "")
