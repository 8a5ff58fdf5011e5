import './styles/overlay.css';

// The overlay's view arrives with the dictation work; the page only has to load.
document.documentElement.dataset.page = 'overlay';
