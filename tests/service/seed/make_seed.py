#!/usr/bin/env python3
"""Writes members.json for the sample service: a few hundred fictional members spread over the world.

Run once and commit the output; the service reads the JSON, never this script. The output is deterministic,
so running it again gives the same file. Passwords are stored as salted PBKDF2-SHA256 hashes.
"""
import base64
import hashlib
import json
import os
import random

ITERATIONS = 20000
MEMBER_PASSWORD = "knackmap-sample-password"
HERE = os.path.dirname(os.path.abspath(__file__))

rng = random.Random(20260710)


def password_record(password):
    salt = bytes(rng.getrandbits(8) for _ in range(16))
    digest = hashlib.pbkdf2_hmac("sha256", password.encode(), salt, ITERATIONS)
    return {"algorithm": "pbkdf2-sha256", "iterations": ITERATIONS,
            "salt": base64.b64encode(salt).decode(), "hash": base64.b64encode(digest).decode()}


CITIES = [
    ("Berlin", "Germany", 52.5200, 13.4050, ["German", "English"]),
    ("Munich", "Germany", 48.1374, 11.5755, ["German", "English"]),
    ("Hamburg", "Germany", 53.5511, 9.9937, ["German"]),
    ("Vienna", "Austria", 48.2082, 16.3738, ["German", "English"]),
    ("Zurich", "Switzerland", 47.3769, 8.5417, ["German", "French", "English"]),
    ("Geneva", "Switzerland", 46.2044, 6.1432, ["French", "English"]),
    ("Paris", "France", 48.8566, 2.3522, ["French", "English"]),
    ("Lyon", "France", 45.7640, 4.8357, ["French"]),
    ("Brussels", "Belgium", 50.8503, 4.3517, ["French", "Dutch", "English"]),
    ("Amsterdam", "Netherlands", 52.3676, 4.9041, ["Dutch", "English"]),
    ("London", "United Kingdom", 51.5072, -0.1276, ["English"]),
    ("Manchester", "United Kingdom", 53.4808, -2.2426, ["English"]),
    ("Edinburgh", "United Kingdom", 55.9533, -3.1883, ["English"]),
    ("Dublin", "Ireland", 53.3498, -6.2603, ["English", "Irish"]),
    ("Madrid", "Spain", 40.4168, -3.7038, ["Spanish", "English"]),
    ("Barcelona", "Spain", 41.3874, 2.1686, ["Catalan", "Spanish", "English"]),
    ("Lisbon", "Portugal", 38.7223, -9.1393, ["Portuguese", "English"]),
    ("Rome", "Italy", 41.9028, 12.4964, ["Italian", "English"]),
    ("Milan", "Italy", 45.4642, 9.1900, ["Italian"]),
    ("Copenhagen", "Denmark", 55.6761, 12.5683, ["Danish", "English"]),
    ("Stockholm", "Sweden", 59.3293, 18.0686, ["Swedish", "English"]),
    ("Oslo", "Norway", 59.9139, 10.7522, ["Norwegian", "English"]),
    ("Helsinki", "Finland", 60.1699, 24.9384, ["Finnish", "Swedish", "English"]),
    ("Warsaw", "Poland", 52.2297, 21.0122, ["Polish", "English"]),
    ("Prague", "Czechia", 50.0755, 14.4378, ["Czech", "English"]),
    ("Budapest", "Hungary", 47.4979, 19.0402, ["Hungarian"]),
    ("Athens", "Greece", 37.9838, 23.7275, ["Greek", "English"]),
    ("Istanbul", "Turkey", 41.0082, 28.9784, ["Turkish", "English"]),
    ("Tallinn", "Estonia", 59.4370, 24.7536, ["Estonian", "English"]),
    ("Reykjavik", "Iceland", 64.1466, -21.9426, ["Icelandic", "English"]),
    ("New York", "United States", 40.7128, -74.0060, ["English", "Spanish"]),
    ("San Francisco", "United States", 37.7749, -122.4194, ["English"]),
    ("Cupertino", "United States", 37.3230, -122.0322, ["English"]),
    ("Seattle", "United States", 47.6062, -122.3321, ["English"]),
    ("Austin", "United States", 30.2672, -97.7431, ["English", "Spanish"]),
    ("Chicago", "United States", 41.8781, -87.6298, ["English"]),
    ("Boston", "United States", 42.3601, -71.0589, ["English"]),
    ("Denver", "United States", 39.7392, -104.9903, ["English"]),
    ("Miami", "United States", 25.7617, -80.1918, ["English", "Spanish"]),
    ("Los Angeles", "United States", 34.0522, -118.2437, ["English", "Spanish"]),
    ("Toronto", "Canada", 43.6532, -79.3832, ["English", "French"]),
    ("Montreal", "Canada", 45.5019, -73.5674, ["French", "English"]),
    ("Vancouver", "Canada", 49.2827, -123.1207, ["English"]),
    ("Mexico City", "Mexico", 19.4326, -99.1332, ["Spanish", "English"]),
    ("Bogota", "Colombia", 4.7110, -74.0721, ["Spanish"]),
    ("Lima", "Peru", -12.0464, -77.0428, ["Spanish"]),
    ("Santiago", "Chile", -33.4489, -70.6693, ["Spanish"]),
    ("Buenos Aires", "Argentina", -34.6037, -58.3816, ["Spanish", "English"]),
    ("Sao Paulo", "Brazil", -23.5505, -46.6333, ["Portuguese", "English"]),
    ("Rio de Janeiro", "Brazil", -22.9068, -43.1729, ["Portuguese"]),
    ("Lagos", "Nigeria", 6.5244, 3.3792, ["English", "Yoruba"]),
    ("Nairobi", "Kenya", -1.2921, 36.8219, ["English", "Swahili"]),
    ("Cape Town", "South Africa", -33.9249, 18.4241, ["English", "Afrikaans"]),
    ("Accra", "Ghana", 5.6037, -0.1870, ["English"]),
    ("Cairo", "Egypt", 30.0444, 31.2357, ["Arabic", "English"]),
    ("Casablanca", "Morocco", 33.5731, -7.5898, ["Arabic", "French"]),
    ("Dubai", "United Arab Emirates", 25.2048, 55.2708, ["Arabic", "English"]),
    ("Tel Aviv", "Israel", 32.0853, 34.7818, ["Hebrew", "English"]),
    ("Mumbai", "India", 19.0760, 72.8777, ["Hindi", "Marathi", "English"]),
    ("Bengaluru", "India", 12.9716, 77.5946, ["Kannada", "Hindi", "English"]),
    ("Delhi", "India", 28.7041, 77.1025, ["Hindi", "English"]),
    ("Singapore", "Singapore", 1.3521, 103.8198, ["English", "Mandarin", "Malay"]),
    ("Kuala Lumpur", "Malaysia", 3.1390, 101.6869, ["Malay", "English"]),
    ("Bangkok", "Thailand", 13.7563, 100.5018, ["Thai", "English"]),
    ("Jakarta", "Indonesia", -6.2088, 106.8456, ["Indonesian", "English"]),
    ("Manila", "Philippines", 14.5995, 120.9842, ["Filipino", "English"]),
    ("Hong Kong", "China", 22.3193, 114.1694, ["Cantonese", "English"]),
    ("Shanghai", "China", 31.2304, 121.4737, ["Mandarin", "English"]),
    ("Taipei", "Taiwan", 25.0330, 121.5654, ["Mandarin", "English"]),
    ("Seoul", "South Korea", 37.5665, 126.9780, ["Korean", "English"]),
    ("Tokyo", "Japan", 35.6762, 139.6503, ["Japanese", "English"]),
    ("Osaka", "Japan", 34.6937, 135.5023, ["Japanese"]),
    ("Sydney", "Australia", -33.8688, 151.2093, ["English"]),
    ("Melbourne", "Australia", -37.8136, 144.9631, ["English", "Greek"]),
    ("Perth", "Australia", -31.9505, 115.8605, ["English"]),
    ("Auckland", "New Zealand", -36.8485, 174.7633, ["English", "Maori"]),
    ("Wellington", "New Zealand", -41.2865, 174.7762, ["English"]),
    ("Honolulu", "United States", 21.3069, -157.8583, ["English"]),
    ("Anchorage", "United States", 61.2181, -149.9003, ["English"]),
    ("Ushuaia", "Argentina", -54.8019, -68.3030, ["Spanish"]),
]

FIRST = ["Aino", "Amara", "Anouk", "Arjun", "Astrid", "Bao", "Beatriz", "Bram", "Camille", "Chidi", "Dario",
         "Dalia", "Elif", "Emeka", "Esme", "Farid", "Freya", "Gael", "Greta", "Hana", "Hiro", "Ilse", "Imani",
         "Ines", "Jasper", "Jun", "Kai", "Kalani", "Keanu", "Lars", "Leila", "Liam", "Lucia", "Maren", "Mateo",
         "Mei", "Milo", "Nadia", "Nico", "Noor", "Oskar", "Paloma", "Pavel", "Quinn", "Rafael", "Rina", "Rosa",
         "Sami", "Sanne", "Selin", "Soren", "Tariq", "Thea", "Tomas", "Uma", "Vera", "Wren", "Xavi", "Yara",
         "Yusuf", "Zara", "Zeno"]
LAST = ["Abernathy", "Adeyemi", "Alvarado", "Baptiste", "Bergstrom", "Castellano", "Dahlberg", "Delacroix",
        "Eriksen", "Fairweather", "Falkner", "Gallardo", "Haverkamp", "Holloway", "Ibarra", "Ishikawa",
        "Jankowski", "Kowalczyk", "Lindqvist", "Marchetti", "Moreau", "Nakamura", "Novak", "Okonkwo",
        "Oyelaran", "Petrakis", "Quintero", "Rasmussen", "Ravensworth", "Santangelo", "Silvermane",
        "Takahashi", "Thornbury", "Udeh", "Vasquez", "Valkonen", "Westerholt", "Whitlock", "Yilmaz",
        "Zamora", "Zielinski"]
ORGS = {
    "business": ["Studio", "Labs", "Works", "Digital", "Consulting", "Media"],
    "association": ["Mac Users Association", "Creative Pro Association", "Makers Association"],
    "organization": ["Open Hardware Foundation", "Digital Access Initiative", "Repair Collective"],
    "school": ["School of Design", "Coding Academy", "Media College"],
    "community": ["Mac Meetup", "Swift Circle", "Podcasters Club", "Retro Mac Group"],
}
ORG_WORDS = ["Harbor", "Northwind", "Bluefield", "Copperleaf", "Lantern", "Silverline", "Juniper", "Meridian",
             "Pinecrest", "Riverside", "Starling", "Tidewater", "Aurora", "Cobalt", "Evergreen"]

SKILLS = ["Swift", "SwiftUI", "Objective-C", "AppKit", "Xcode", "AppleScript", "Shortcuts", "Automator",
          "Final Cut Pro", "Logic Pro", "Motion", "Compressor", "GarageBand", "iMovie", "Pages", "Numbers",
          "Keynote", "Photography", "Video Editing", "Sound Design", "Podcasting", "Music Production",
          "UI Design", "UX Research", "Illustration", "3D Modeling", "Metal", "Core Data", "CloudKit",
          "macOS Administration", "Networking", "Security", "Scripting", "Terminal", "Homebrew",
          "Accessibility", "Localization", "Technical Writing", "Teaching", "Hardware Repair", "Vintage Macs",
          "Smart Home", "Machine Learning", "Web Development", "Game Development"]
LEVELS = ["learning", "working", "advanced", "expert"]

MACS = ["MacBook Air (M1, 2020)", "MacBook Air (M2, 2022)", "MacBook Air 15-inch (M3, 2024)",
        "MacBook Pro 14-inch (M1 Pro, 2021)", "MacBook Pro 16-inch (M1 Max, 2021)",
        "MacBook Pro 14-inch (M3, 2023)", "MacBook Pro 16-inch (M3 Max, 2023)", "MacBook Pro 14-inch (M4 Pro, 2024)",
        "MacBook Pro 13-inch (2020, Intel)", "MacBook Pro 16-inch (2019)", "MacBook (Retina, 12-inch, 2017)",
        "iMac 24-inch (M1, 2021)", "iMac 24-inch (M3, 2023)", "iMac 27-inch (Retina 5K, 2020)", "iMac Pro (2017)",
        "Mac mini (M1, 2020)", "Mac mini (M2 Pro, 2023)", "Mac mini (M4, 2024)", "Mac mini (2018)",
        "Mac Studio (M1 Max, 2022)", "Mac Studio (M2 Ultra, 2023)", "Mac Pro (2019)", "Mac Pro (M2 Ultra, 2023)"]
DEVICES = ["iPhone 15 Pro", "iPhone 15", "iPhone 14", "iPhone 13 mini", "iPhone SE (3rd generation)",
           "iPhone 16 Pro Max", "iPad Pro 12.9-inch (6th generation)", "iPad Air (5th generation)",
           "iPad mini (6th generation)", "iPad (10th generation)", "Apple Watch Series 9", "Apple Watch Ultra 2",
           "Apple Watch SE", "AirPods Pro (2nd generation)", "AirPods Max", "Apple TV 4K", "HomePod mini",
           "HomePod (2nd generation)", "Apple Vision Pro", "Apple Pencil (2nd generation)", "Magic Keyboard",
           "Studio Display", "Pro Display XDR"]
OS_VERSIONS = ["macOS 15 Sequoia", "macOS 14 Sonoma", "macOS 13 Ventura", "macOS 12 Monterey",
               "macOS 11 Big Sur", "macOS 10.15 Catalina"]
PIN_COLORS = ["#2563EB", "#DC2626", "#16A34A", "#D97706", "#7C3AED", "#DB2777", "#0891B2", "#4B5563",
              "#65A30D", "#EA580C"]
PIN_SYMBOLS = ["person.crop.circle.fill", "laptopcomputer", "desktopcomputer", "star.fill", "music.note",
               "camera.fill", "hammer.fill", "graduationcap.fill", "building.2.fill", "leaf.fill",
               "paintbrush.fill", "mic.fill", "gamecontroller.fill", "book.fill", "globe"]
HEADLINES = ["{skill} enthusiast", "Freelance {skill} specialist", "Teaching {skill} to beginners",
             "Building things with {skill}", "{skill} and coffee", "Helping neighbours with their Macs",
             "Long-time Mac user, new to {skill}", "{skill} consultant", "Weekend {skill} tinkerer"]
BIOS = ["I have used a Mac since my first {mac} and still love finding new shortcuts.",
        "Based in {city}. Happy to meet other Mac users for a coffee and a chat about {skill}.",
        "I run small workshops on {skill} and help people move their data to a new Mac.",
        "Collector of old keyboards, fan of quiet software, always learning more {skill}.",
        "Working mostly with {skill}; ask me about backups, storage and tidy desktops.",
        ""]
STREETS = ["Market Street", "Harbour Road", "Linden Avenue", "Station Square", "Mill Lane", "Park Row",
           "Canal Walk", "Orchard Way", "Bridge Street", "Hill Crescent"]


# Mac models: friendly name, family, year, chip, hardware identifiers, aliases.
MAC_CATALOG = [
    ("MacBook Air (M1, 2020)", "MacBook Air", 2020, "M1", ["MacBookAir10,1"], ["MBA M1"]),
    ("MacBook Air (M2, 2022)", "MacBook Air", 2022, "M2", ["Mac14,2"], ["MBA M2"]),
    ("MacBook Air 15-inch (M3, 2024)", "MacBook Air", 2024, "M3", ["Mac15,13"], ["MBA 15 M3"]),
    ("MacBook Pro 14-inch (M1 Pro, 2021)", "MacBook Pro", 2021, "M1 Pro", ["MacBookPro18,3"], ["MBP 14 M1 Pro"]),
    ("MacBook Pro 16-inch (M1 Max, 2021)", "MacBook Pro", 2021, "M1 Max", ["MacBookPro18,2"], ["MBP 16 M1 Max"]),
    ("MacBook Pro 14-inch (M3, 2023)", "MacBook Pro", 2023, "M3", ["Mac15,3"], ["MBP 14 M3"]),
    ("MacBook Pro 16-inch (M3 Max, 2023)", "MacBook Pro", 2023, "M3 Max", ["Mac15,9", "Mac15,11"], ["MBP 16 M3 Max"]),
    ("MacBook Pro 14-inch (M4 Pro, 2024)", "MacBook Pro", 2024, "M4 Pro", ["Mac16,8"], ["MBP 14 M4 Pro"]),
    ("MacBook Pro 13-inch (2020, Intel)", "MacBook Pro", 2020, "Intel Core i5", ["MacBookPro16,2"], ["MBP 13 2020"]),
    ("MacBook Pro 16-inch (2019)", "MacBook Pro", 2019, "Intel Core i9", ["MacBookPro16,1"], ["MBP 16 2019"]),
    ("MacBook (Retina, 12-inch, 2017)", "MacBook", 2017, "Intel Core m3", ["MacBook10,1"], ["MacBook 12"]),
    ("iMac 24-inch (M1, 2021)", "iMac", 2021, "M1", ["iMac21,1", "iMac21,2"], ["iMac M1"]),
    ("iMac 24-inch (M3, 2023)", "iMac", 2023, "M3", ["Mac15,4", "Mac15,5"], ["iMac M3"]),
    ("iMac 27-inch (Retina 5K, 2020)", "iMac", 2020, "Intel Core i7", ["iMac20,1", "iMac20,2"], ["iMac 5K 2020"]),
    ("iMac Pro (2017)", "iMac Pro", 2017, "Intel Xeon W", ["iMacPro1,1"], ["iMac Pro"]),
    ("Mac mini (M1, 2020)", "Mac mini", 2020, "M1", ["Macmini9,1"], ["mini M1"]),
    ("Mac mini (M2 Pro, 2023)", "Mac mini", 2023, "M2 Pro", ["Mac14,12"], ["mini M2 Pro"]),
    ("Mac mini (M4, 2024)", "Mac mini", 2024, "M4", ["Mac16,10"], ["mini M4"]),
    ("Mac mini (2018)", "Mac mini", 2018, "Intel Core i7", ["Macmini8,1"], ["mini 2018"]),
    ("Mac Studio (M1 Max, 2022)", "Mac Studio", 2022, "M1 Max", ["Mac13,1"], ["Studio M1 Max"]),
    ("Mac Studio (M2 Ultra, 2023)", "Mac Studio", 2023, "M2 Ultra", ["Mac14,14"], ["Studio M2 Ultra"]),
    ("Mac Pro (2019)", "Mac Pro", 2019, "Intel Xeon W", ["MacPro7,1"], ["cheese grater"]),
    ("Mac Pro (M2 Ultra, 2023)", "Mac Pro", 2023, "M2 Ultra", ["Mac14,8"], ["Mac Pro M2"]),
]
# Apple devices: friendly name, category, aliases.
DEVICE_CATALOG = [
    ("iPhone 15 Pro", "iPhone", ["15 Pro"]), ("iPhone 15", "iPhone", []), ("iPhone 14", "iPhone", []),
    ("iPhone 13 mini", "iPhone", ["13 mini"]), ("iPhone SE (3rd generation)", "iPhone", ["iPhone SE 3"]),
    ("iPhone 16 Pro Max", "iPhone", ["16 Pro Max"]),
    ("iPad Pro 12.9-inch (6th generation)", "iPad", ["iPad Pro 12.9"]), ("iPad Air (5th generation)", "iPad", ["iPad Air 5"]),
    ("iPad mini (6th generation)", "iPad", ["iPad mini 6"]), ("iPad (10th generation)", "iPad", ["iPad 10"]),
    ("Apple Watch Series 9", "Apple Watch", ["Watch 9"]), ("Apple Watch Ultra 2", "Apple Watch", ["Watch Ultra 2"]),
    ("Apple Watch SE", "Apple Watch", ["Watch SE"]), ("AirPods Pro (2nd generation)", "Audio", ["AirPods Pro 2"]),
    ("AirPods Max", "Audio", []), ("Apple TV 4K", "Home", ["ATV 4K"]), ("HomePod mini", "Home", []),
    ("HomePod (2nd generation)", "Home", ["HomePod 2"]), ("Apple Vision Pro", "Vision", ["Vision Pro", "AVP"]),
    ("Apple Pencil (2nd generation)", "Accessories", ["Pencil 2"]), ("Magic Keyboard", "Accessories", []),
    ("Studio Display", "Displays", []), ("Pro Display XDR", "Displays", ["XDR"]),
]


def config():
    # The seed's own pages are paths on the sample service, which answers them itself: a demo never
    # reaches a production site.
    return {
        "app_version": {
            "minimum_supported": "1.0",
            "latest": "1.10.0",
            "download_url": "/pages/download",
            "message": "A newer Knackmap is available with faster maps and better search.",
        },
        "map_banner": {
            "enabled": True,
            "message": "Welcome to the Knackmap sample directory. Everything here is fictional.",
            "button_title": "Learn more",
            "url": "/pages/community",
        },
        "ads": {
            "enabled": True,
            "items": [
                {"enabled": True, "message": "Meet Mac users near you at the monthly meetup.",
                 "button_title": "See dates", "url": "/pages/meetups"},
                {"enabled": False, "message": "This item is switched off and never shows."},
                {"enabled": True, "message": "Share your favourite shortcut with the community.",
                 "button_title": "Share", "url": "/pages/shortcuts"},
            ],
        },
        "catalogs": {
            "mac_models": {"version": 3, "models": [
                {"friendly_name": n, "family": f, "year": y, "chip": c, "identifiers": i, "aliases": a}
                for n, f, y, c, i, a in MAC_CATALOG]},
            "apple_devices": {"version": 3, "devices": [
                {"friendly_name": n, "category": c, "aliases": a} for n, c, a in DEVICE_CATALOG]},
        },
    }


def initials(name):
    words = [w for w in name.split() if w]
    letters = "".join(w[0] for w in words[:2]).upper()
    return letters or "TL"


def handle(name):
    return "".join(ch for ch in name.lower() if ch.isalnum())[:20]


def social_links(name, rng_):
    h = handle(name)
    choices = [
        ("GitHub", f"https://github.com/{h}"),
        ("LinkedIn", f"https://www.linkedin.com/in/{h}"),
        ("YouTube", f"https://www.youtube.com/@{h}"),
        ("Mastodon", f"https://mastodon.social/@{h}"),
        ("Instagram", f"https://www.instagram.com/{h}"),
        ("Blog", f"https://{h}.blog.example"),
        ("Bluesky", f"https://bsky.app/profile/{h}.bsky.social"),
        ("Twitch", f"https://www.twitch.tv/{h}"),
    ]
    picked = rng_.sample(choices, rng_.randint(0, 3))
    return [{"id": i + 1, "title": t, "url": u} for i, (t, u) in enumerate(picked)]


def make_member(member_id, rng_, name=None, account_type=None, city=None):
    account_type = account_type or rng_.choices(
        ["individual", "business", "association", "organization", "school", "community"],
        [70, 10, 5, 5, 5, 5])[0]
    city_name, country, lat, lon, languages = city or rng_.choice(CITIES)
    if name is None:
        if account_type == "individual":
            name = f"{rng_.choice(FIRST)} {rng_.choice(LAST)}"
        elif account_type == "business":
            name = f"{rng_.choice(ORG_WORDS)} {rng_.choice(ORGS['business'])}"
        else:
            name = f"{city_name} {rng_.choice(ORGS[account_type])}"
    skills = rng_.sample(SKILLS, rng_.randint(0, 5))
    main_skill = skills[0] if skills else "Mac"
    macs = rng_.sample(MACS, rng_.randint(0, 3))
    visibility = rng_.choices(["public", "friends", "hidden"], [76, 14, 10])[0]
    precision = rng_.choices(["exact", "approximate"], [55, 45])[0]
    jitter_lat = rng_.uniform(-0.08, 0.08)
    jitter_lon = rng_.uniform(-0.08, 0.08)
    profile = {
        "display_name": name,
        "headline": rng_.choice(HEADLINES).format(skill=main_skill),
        "bio": rng_.choice(BIOS).format(skill=main_skill, city=city_name, mac=macs[0] if macs else "iMac"),
        "street_address": f"{rng_.randint(1, 180)} {rng_.choice(STREETS)}",
        "city": city_name,
        "country": country,
        "latitude": round(lat + jitter_lat, 5),
        "longitude": round(lon + jitter_lon, 5),
        "is_visible_on_map": visibility != "hidden" and rng_.random() > 0.03,
        "account_type": account_type,
        "membership": rng_.choices(["free", "basic", "pro"], [70, 20, 10])[0],
        "map_visibility": visibility,
        "moderation_hidden": False,
        "location_precision": precision,
        "pin_color_hex": rng_.choice(PIN_COLORS),
        "pin_symbol_name": rng_.choice(PIN_SYMBOLS),
        "skills": [{"name": s, "level": rng_.choice(LEVELS)} for s in skills],
        "social_links": social_links(name, rng_),
        "spoken_languages": rng_.sample(languages, rng_.randint(1, len(languages))),
        "mac_computers": macs,
        "main_computer": macs[0] if macs else "",
        "main_os_version": rng_.choice(OS_VERSIONS) if macs else "",
        "apple_devices": rng_.sample(DEVICES, rng_.randint(0, 4)),
        "avatar_initials": initials(name),
    }
    if rng_.random() < 0.3:
        profile["website"] = f"https://{handle(name)}.example"
    if rng_.random() < 0.25:
        profile["public_email"] = f"{handle(name)}@mail.example"
    return {
        "id": member_id,
        "email": f"{handle(name)}.{member_id}@members.knackmap.test",
        "password": password_record(MEMBER_PASSWORD),
        "role": "user",
        "profile": profile,
    }


def city(name):
    return next(c for c in CITIES if c[0] == name)


def main():
    members = []
    # Demo accounts with documented credentials (see tests/service/README.md).
    demo = [
        (1, "admin@knackmap.test", "admin-demo-password", "admin", "Morgan Ellery", "individual", "Zurich"),
        (2, "moderator@knackmap.test", "moderator-demo-password", "moderator", "Priya Castellanos",
         "individual", "Lisbon"),
        (3, "member@knackmap.test", "member-demo-password", "user", "Jonas Whitfield", "individual", "Berlin"),
        (4, "friend@knackmap.test", "friend-demo-password", "user", "Lena Okafor", "individual", "Berlin"),
        (5, "requester@knackmap.test", "requester-demo-password", "user", "Tomasz Wierzba", "individual",
         "Warsaw"),
        (6, "studio@knackmap.test", "studio-demo-password", "user", "Copperleaf Studio", "business", "Hamburg"),
    ]
    for member_id, email, password, role, name, account_type, city_name in demo:
        m = make_member(member_id, rng, name=name, account_type=account_type, city=city(city_name))
        m["email"] = email
        m["password"] = password_record(password)
        m["role"] = role
        m["demo_account"] = True
        p = m["profile"]
        p["map_visibility"] = "public"
        p["is_visible_on_map"] = True
        members.append(m)
    members[3]["profile"]["map_visibility"] = "friends"      # Lena: friends only
    members[3]["profile"]["location_precision"] = "approximate"
    members[2]["profile"]["location_precision"] = "exact"

    for member_id in range(7, 321):
        members.append(make_member(member_id, rng))

    # Roles, moderation and the relations between members.
    for m in rng.sample(members[6:], 4):
        m["role"] = "moderator"
    for m in rng.sample(members[6:], 9):
        m["profile"]["moderation_hidden"] = True
    ids = [m["id"] for m in members[6:]]
    friends, requests, blocks = set(), set(), set()
    for _ in range(420):
        a, b = rng.sample(ids, 2)
        friends.add((min(a, b), max(a, b)))
    for _ in range(90):
        a, b = rng.sample(ids, 2)
        if (min(a, b), max(a, b)) not in friends:
            requests.add((a, b))
    for _ in range(20):
        a, b = rng.sample(ids, 2)
        blocks.add((a, b))
    # The demo member (3) has friends, requests both ways and one block, so every state shows (but
    # "blocked": the member he blocked is not listed to him).
    for other in (4, 6, 11, 23, 42):
        friends.add((min(3, other), max(3, other)))
    requests.update({(5, 3), (17, 3), (3, 29), (3, 31)})
    blocks.add((3, 57))
    friends.add((1, 2))
    for m in members:
        mid = m["id"]
        m["friends"] = sorted(b if a == mid else a for a, b in friends if mid in (a, b))
        m["requests_sent"] = sorted(b for a, b in requests if a == mid)
        m["blocked"] = sorted(b for a, b in blocks if a == mid)

    with open(os.path.join(HERE, "members.json"), "w", encoding="utf-8") as f:
        json.dump({"members": members}, f, indent=1, ensure_ascii=False)
        f.write("\n")
    with open(os.path.join(HERE, "skills.json"), "w", encoding="utf-8") as f:
        json.dump({"skills": [{"id": i + 1, "name": s} for i, s in enumerate(SKILLS)]}, f, indent=1)
        f.write("\n")
    with open(os.path.join(HERE, "config.json"), "w", encoding="utf-8") as f:
        json.dump(config(), f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
