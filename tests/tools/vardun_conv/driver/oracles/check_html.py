"""Parses an HTML page and prints one JSON object: the element names met, the in-page link
targets without an element of that id, the attributes whose name begins "on", and the texts of
every code, h4 and li element."""
import json
import sys
from html.parser import HTMLParser


class Page(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tags = set()
        self.ids = set()
        self.links = []
        self.handlers = []
        self.open = []
        self.texts = {"code": [], "h4": [], "li": []}

    def handle_starttag(self, tag, attrs):
        self.tags.add(tag)
        for name, value in attrs:
            if name == "id":
                self.ids.add(value)
            if name == "href" and value and value.startswith("#"):
                self.links.append(value[1:])
            if name.startswith("on"):
                self.handlers.append(name)
        if tag in self.texts:
            self.open.append([tag, ""])

    def handle_endtag(self, tag):
        for i in range(len(self.open) - 1, -1, -1):
            if self.open[i][0] == tag:
                self.texts[tag].append(self.open[i][1])
                del self.open[i]
                break

    def handle_data(self, data):
        for entry in self.open:
            entry[1] += data


with open(sys.argv[1], "rb") as f:
    page = Page()
    page.feed(f.read().decode("utf-8", errors="strict"))
    page.close()
print(json.dumps({
    "tags": sorted(page.tags),
    "missing": [link for link in page.links if link not in page.ids],
    "handlers": page.handlers,
    "texts": page.texts,
}, ensure_ascii=True))
