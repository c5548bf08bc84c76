"""Named fields over a Record: the base of the classes in _records.py."""


class Field:
    """A field of a record layout: offset and width in bytes, and its type
    (i16 u16 i32 u32 u8 hstr far: integers; text: bytes of a fixed length)."""

    def __init__(self, offset, width, kind, doc=""):
        self.offset, self.width, self.kind, self.__doc__ = offset, width, kind, doc

    def __set_name__(self, owner, name):
        self.name = name

    def __get__(self, layout, owner=None):
        if layout is None:
            return self
        if self.kind == "text":
            return layout.record.read(self.offset, self.width)
        return layout.record.get(self.offset, self.width, signed=self.kind in ("i16", "i32"))

    def __set__(self, layout, value):
        if self.kind == "text":
            data = value.encode("latin-1") if isinstance(value, str) else bytes(value)
            if len(data) > self.width:
                raise ValueError(f"{self.name}: {len(data)} bytes do not fit {self.width}")
            layout.record.write(self.offset, data + bytes(self.width - len(data)))
            return
        if not isinstance(value, int):
            value = int(getattr(value, "handle", value))
        bits = self.width * 8
        if not -(1 << (bits - 1)) <= value < (1 << bits):
            raise ValueError(f"{self.name}: {value} does not fit {self.width} bytes")
        layout.record.set(self.offset, value, self.width)

    def __repr__(self):
        return f"Field({self.offset:#x}, {self.width}, {self.kind!r})"


class Layout:
    """A record with named fields over a Record of the library (`record`)."""

    LAYOUT = ""  # the record's name in records.def (upper case: no field is)
    BYTES = 0

    def __init__(self, record):
        if record.size < self.BYTES:
            raise ValueError(f"{self.LAYOUT} needs {self.BYTES} bytes, the record has {record.size}")
        self.record = record

    @classmethod
    def new(cls, lib, **fields):
        """A fresh zero-filled record of this layout, with the fields given set."""
        layout = cls(lib.record(cls.BYTES))
        for name, value in fields.items():
            if not isinstance(getattr(cls, name, None), Field):
                raise AttributeError(f"{cls.LAYOUT} has no field {name}")
            setattr(layout, name, value)
        return layout

    @classmethod
    def fields(cls):
        return sorted((f for f in vars(cls).values() if isinstance(f, Field)), key=lambda f: f.offset)

    def __repr__(self):
        return f"{type(self).__name__}(" + ", ".join(f"{f.name}={getattr(self, f.name)!r}" for f in self.fields()) + ")"
